#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/connection_target.h"

namespace tavrin::client {

// One connection to another host's shelf service, as far as the wake
// requests need it. The shelf connection is the real one; tests script it.
//
// Made, started and stopped on the main queue. The events are called on the
// main queue or any other thread; stop() drops them, and none is called
// once it returned.
class ShelfLink {
 public:
  // As the shelf connection names its states: `refused` is the host turning
  // down the greeting's pass, after which the link gives up.
  enum class State { connecting, live, unreachable, refused };

  struct Events {
    // The host's answer to a wake request: the MAC text as it sent it, and a
    // refusal reason, or nothing when it sent the packet.
    std::function<void(const std::string& mac, const std::optional<std::string>& reason)> woke;
    // The host's answer to an arm request.
    std::function<void(bool armed)> armed;
    std::function<void(State)> state;
  };

  virtual ~ShelfLink() = default;

  // Connects (greeting first) and keeps reconnecting until stop(); requests
  // made after start() go out in order behind the greeting.
  virtual void start(Events events) = 0;
  virtual void stop() = 0;
  virtual void wake(const std::string& mac) = 0;
  virtual void armWake() = 0;
};

// Makes a link to the shelf service at a target (not started).
using ShelfLinkMaker = std::function<std::shared_ptr<ShelfLink>(const ConnectionTarget&)>;

}  // namespace tavrin::client
