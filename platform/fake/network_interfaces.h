#pragma once

#include <mutex>

#include "platform/network_interfaces.h"

namespace platform::fake {

// A scripted interface list; `set(nullopt)` makes the read fail.
class NetworkInterfaces final : public platform::NetworkInterfaces {
 public:
  std::optional<std::vector<InterfaceAddress>> addresses() const override {
    std::lock_guard lock(mutex_);
    return list_;
  }
  std::optional<std::string> defaultRouteInterface() const override {
    std::lock_guard lock(mutex_);
    return defaultRoute_;
  }
  void set(std::optional<std::vector<InterfaceAddress>> list) {
    std::lock_guard lock(mutex_);
    list_ = std::move(list);
  }
  void setDefaultRoute(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    defaultRoute_ = std::move(name);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<InterfaceAddress>> list_ = std::vector<InterfaceAddress>{};
  std::optional<std::string> defaultRoute_;
};

}  // namespace platform::fake
