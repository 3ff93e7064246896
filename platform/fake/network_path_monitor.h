#pragma once

#include <mutex>
#include <vector>

#include "platform/network_path_monitor.h"

namespace platform::fake {

// Paths that a test sets; every monitor made sees each change.
class NetworkPathMonitorFactory final : public platform::NetworkPathMonitorFactory,
                                        public std::enable_shared_from_this<NetworkPathMonitorFactory> {
 public:
  std::shared_ptr<platform::NetworkPathMonitor> make() override;
  // The path changes; started monitors are told on their queues.
  void setPath(NetworkPath path);
  NetworkPath path() const;
  // Monitors started and not cancelled.
  size_t running() const;

 private:
  class Monitor;
  mutable std::mutex mutex_;
  NetworkPath path_;
  std::vector<std::weak_ptr<Monitor>> monitors_;
};

}  // namespace platform::fake
