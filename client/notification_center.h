#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/queue.h"

namespace tavrin::client {

// Named notifications for the device application: the library posts a name
// with an object (a text: which item changed) and every observer of that
// name hears of it on the main queue. Observers that are gone by then are
// not called. Posting is safe from any thread.
class NotificationCenter {
 public:
  using Observer = std::function<void(const std::string& object)>;

  // Keeps an observer registered while it lives; dropping it (or cancel())
  // removes the observer, also from deliveries already on their way.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }
    void cancel();

   private:
    friend class NotificationCenter;
    struct Shared;
    Observation(std::weak_ptr<Shared> shared, uint64_t id) : shared_(std::move(shared)), id_(id) {}
    std::weak_ptr<Shared> shared_;
    uint64_t id_ = 0;
  };

  explicit NotificationCenter(QueuePtr main);

  // `observer` is called on the main queue for each post of `name`.
  [[nodiscard]] Observation observe(std::string name, Observer observer);
  void post(const std::string& name, const std::string& object);

 private:
  std::shared_ptr<Observation::Shared> shared_;
};

}  // namespace tavrin::client
