#pragma once

#include <atomic>
#include <memory>

#include "platform/network_path_monitor.h"

namespace platform::linux {

// Reports one path that never changes: neither expensive, constrained nor
// cellular. For systems whose network cost the session cannot read.
class FixedNetworkPathFactory final : public NetworkPathMonitorFactory {
 public:
  explicit FixedNetworkPathFactory(NetworkPath path = {}) : path_(path) {}
  std::shared_ptr<NetworkPathMonitor> make() override { return std::make_shared<Monitor>(path_); }

 private:
  class Monitor final : public NetworkPathMonitor, public std::enable_shared_from_this<Monitor> {
   public:
    explicit Monitor(NetworkPath path) : path_(path) {}
    void start(tavrin::QueuePtr queue, Update update) override {
      queue->post([self = shared_from_this(), update = std::move(update)] {
        if (!self->cancelled_) update(self->path_);
      });
    }
    void cancel() override { cancelled_ = true; }

   private:
    NetworkPath path_;
    std::atomic<bool> cancelled_{false};
  };
  NetworkPath path_;
};

}  // namespace platform::linux
