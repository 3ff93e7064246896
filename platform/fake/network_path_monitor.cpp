#include "platform/fake/network_path_monitor.h"

#include <atomic>

namespace platform::fake {

class NetworkPathMonitorFactory::Monitor final : public platform::NetworkPathMonitor,
                                                 public std::enable_shared_from_this<Monitor> {
 public:
  explicit Monitor(std::shared_ptr<NetworkPathMonitorFactory> owner) : owner_(std::move(owner)) {}

  void start(tavrin::QueuePtr queue, Update update) override {
    {
      std::lock_guard lock(mutex_);
      queue_ = std::move(queue);
      update_ = std::move(update);
    }
    tell(owner_->path());
  }
  void cancel() override { cancelled_ = true; }

  bool running() const {
    std::lock_guard lock(mutex_);
    return queue_ && !cancelled_;
  }

  void tell(NetworkPath path) {
    std::lock_guard lock(mutex_);
    if (!queue_ || cancelled_) return;
    queue_->post([self = shared_from_this(), path] {
      if (!self->cancelled_ && self->update_) self->update_(path);
    });
  }

 private:
  std::shared_ptr<NetworkPathMonitorFactory> owner_;
  mutable std::mutex mutex_;
  tavrin::QueuePtr queue_;
  Update update_;
  std::atomic<bool> cancelled_{false};
};

std::shared_ptr<platform::NetworkPathMonitor> NetworkPathMonitorFactory::make() {
  auto monitor = std::make_shared<Monitor>(shared_from_this());
  std::lock_guard lock(mutex_);
  monitors_.push_back(monitor);
  return monitor;
}

void NetworkPathMonitorFactory::setPath(NetworkPath path) {
  std::vector<std::shared_ptr<Monitor>> live;
  {
    std::lock_guard lock(mutex_);
    path_ = path;
    for (const auto& weak : monitors_)
      if (auto monitor = weak.lock()) live.push_back(std::move(monitor));
  }
  for (const auto& monitor : live) monitor->tell(path);
}

NetworkPath NetworkPathMonitorFactory::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

size_t NetworkPathMonitorFactory::running() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const auto& weak : monitors_)
    if (auto monitor = weak.lock(); monitor && monitor->running()) ++count;
  return count;
}

}  // namespace platform::fake
