#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/text.h"

namespace platform {

// One stored preference: a Boolean, an integer, a number, a text or bytes.
using DefaultsValue = std::variant<bool, int64_t, double, std::string, tavrin::Bytes>;

// The user's preferences by key. Registered defaults apply to keys that hold
// no value of their own and are never stored. Reads are typed: a value of
// another type is passed over, so it reads as the registered default of the
// asked type, or as absent. Safe to call from any thread.
//
// Whoever listens hears the key of every value set or removed, on the
// thread that changed it, once the change can be read and no lock of the
// defaults is held (a listener may read and write them).
class Defaults {
 public:
  using Listener = std::function<void(const std::string& key)>;

  virtual ~Defaults() = default;

  // Adds (or replaces) registered defaults; they last as long as this object.
  virtual void registerDefaults(const std::map<std::string, DefaultsValue>& values) = 0;
  // The stored value of `key`, whatever its type, or nothing.
  virtual std::optional<DefaultsValue> stored(const std::string& key) const = 0;
  // The registered default of `key`, or nothing.
  virtual std::optional<DefaultsValue> registered(const std::string& key) const = 0;
  virtual void set(const std::string& key, const DefaultsValue& value) = 0;
  // Removes the stored value; a registered default applies again.
  virtual void remove(const std::string& key) = 0;

  std::optional<bool> boolean(const std::string& key) const { return typed<bool>(key); }
  std::optional<int64_t> integer(const std::string& key) const { return typed<int64_t>(key); }
  // A number: integers read as numbers too.
  std::optional<double> number(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const { return typed<std::string>(key); }
  std::optional<tavrin::Bytes> data(const std::string& key) const { return typed<tavrin::Bytes>(key); }

  // The Boolean under `key`, false when there is none.
  bool isTrue(const std::string& key) const { return boolean(key).value_or(false); }

  // Calls `listener` after every change from now on, as long as the
  // returned handle is kept; dropping it ends the calls.
  [[nodiscard]] std::shared_ptr<Listener> listen(Listener listener);

 protected:
  // Tells every listener that `key` changed. Implementations call it after
  // set() and remove(), outside their own locks.
  void changed(const std::string& key) const;

 private:
  template <class T>
  std::optional<T> typed(const std::string& key) const {
    // Moved out, not copied: a value can be megabytes of data.
    if (auto value = stored(key); value && std::holds_alternative<T>(*value)) return std::get<T>(std::move(*value));
    if (auto value = registered(key); value && std::holds_alternative<T>(*value)) return std::get<T>(std::move(*value));
    return std::nullopt;
  }

  mutable std::mutex listenersMutex_;
  mutable std::vector<std::weak_ptr<Listener>> listeners_;
};

}  // namespace platform
