#pragma once

#include <functional>
#include <memory>

#include "core/queue.h"

namespace platform {

// What the system says about the network path in use.
struct NetworkPath {
  bool expensive = false;    // metered, or shared from a phone
  bool constrained = false;  // the user asked to save data
  bool cellular = false;     // goes over a mobile network
  bool operator==(const NetworkPath&) const = default;
};

// Watches the network path. Updates run on the queue handed to start(): the
// current path at once, then each change.
class NetworkPathMonitor {
 public:
  using Update = std::function<void(const NetworkPath&)>;
  virtual ~NetworkPathMonitor() = default;
  virtual void start(tavrin::QueuePtr queue, Update update) = 0;
  // No update runs after this returns on the monitor's queue.
  virtual void cancel() = 0;
};

class NetworkPathMonitorFactory {
 public:
  virtual ~NetworkPathMonitorFactory() = default;
  virtual std::shared_ptr<NetworkPathMonitor> make() = 0;
};

}  // namespace platform
