#pragma once

#include <filesystem>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/defaults.h"

namespace platform::linux {

// The preferences as one JSON object in a file (mode 0600, in a 0700
// folder), read once when made and replaced atomically on every change.
// Bytes are stored as {"data": "<Base64>"}. A file that does not parse, or
// is past the bounds of a settings text (size, nesting), is moved aside to
// "<name>.unreadable" and logged once, and the registered defaults apply; a
// member of a shape no read understands is kept as it is, and a number out
// of range spoils only its own member. A value that would make the file
// larger than a start reads is refused, logged, and not kept.
class FileDefaults final : public platform::Defaults {
 public:
  explicit FileDefaults(std::filesystem::path file);

  void registerDefaults(const std::map<std::string, DefaultsValue>& values) override;
  std::optional<DefaultsValue> stored(const std::string& key) const override;
  std::optional<DefaultsValue> registered(const std::string& key) const override;
  void set(const std::string& key, const DefaultsValue& value) override;
  void remove(const std::string& key) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  // Writes the file; false, writing nothing, when it would be larger than a
  // start reads (the file on disk stays as it was).
  bool save() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  // Keyed by name (not in file order): a file of many keys is read and
  // looked up in n log n, never n squared.
  nlohmann::json values_ = nlohmann::json::object();
  std::map<std::string, DefaultsValue> registered_;
};

}  // namespace platform::linux
