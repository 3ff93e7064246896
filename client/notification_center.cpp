#include "client/notification_center.h"

#include <utility>
#include <vector>

namespace tavrin::client {

struct NotificationCenter::Observation::Shared {
  QueuePtr main;
  std::mutex mutex;
  uint64_t nextID = 1;
  struct Entry {
    std::string name;
    std::shared_ptr<Observer> observer;
  };
  std::map<uint64_t, Entry> observers;

  bool registered(uint64_t id) {
    std::lock_guard lock(mutex);
    return observers.count(id) != 0;
  }
};

NotificationCenter::Observation& NotificationCenter::Observation::operator=(Observation&& other) noexcept {
  if (this != &other) {
    cancel();
    shared_ = std::move(other.shared_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void NotificationCenter::Observation::cancel() {
  if (auto shared = shared_.lock()) {
    std::lock_guard lock(shared->mutex);
    shared->observers.erase(id_);
  }
  shared_.reset();
}

NotificationCenter::NotificationCenter(QueuePtr main) : shared_(std::make_shared<Observation::Shared>()) {
  shared_->main = std::move(main);
}

NotificationCenter::Observation NotificationCenter::observe(std::string name, Observer observer) {
  std::lock_guard lock(shared_->mutex);
  const uint64_t id = shared_->nextID++;
  shared_->observers.emplace(
      id, Observation::Shared::Entry{std::move(name), std::make_shared<Observer>(std::move(observer))});
  return Observation(shared_, id);
}

void NotificationCenter::post(const std::string& name, const std::string& object) {
  std::vector<std::pair<uint64_t, std::shared_ptr<Observer>>> chosen;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& [id, entry] : shared_->observers) {
      if (entry.name == name) chosen.emplace_back(id, entry.observer);
    }
  }
  if (chosen.empty()) return;
  shared_->main->post([weak = std::weak_ptr(shared_), chosen = std::move(chosen), object] {
    for (const auto& [id, observer] : chosen) {
      // Removed meanwhile (on this queue or another thread): not told.
      const auto shared = weak.lock();
      if (!shared) return;
      if (shared->registered(id) && *observer) (*observer)(object);
    }
  });
}

}  // namespace tavrin::client
