#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/shelf_link.h"
#include "core/connection_target.h"
#include "core/queue.h"

namespace tavrin::client {

// Asks hosts that are awake on a sleeping machine's network (relays) to send
// it the wake-on-LAN packet, over their shelf services. Each relay gets a
// connection of its own for as long as its turn lasts, and `perRelay`
// seconds to answer. Called on the main queue; answers come there.
class WakeCall {
 public:
  // How long one relay, and one arm request, is given to answer.
  static constexpr double perRelay = 8.0;

  struct Relay {
    std::string name;  // shown in the outcome's text
    ConnectionTarget target;
    bool operator==(const Relay&) const = default;
  };

  // A relay confirmed that it sent the packet.
  struct Sent {
    std::string via;
    bool operator==(const Sent&) const = default;
  };
  // A relay refused; `reason` is a refusal word or any other text.
  struct Refused {
    std::string via;
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  // No relay answered.
  struct Unreachable {
    bool operator==(const Unreachable&) const = default;
  };
  using Result = std::variant<Sent, Refused, Unreachable>;

  WakeCall(QueuePtr main, ShelfLinkMaker makeLink) : main_(std::move(main)), makeLink_(std::move(makeLink)) {}

  // Tries the relays in order until one confirms; `done` is called once, on
  // the main queue, with the first confirmation, else the last refusal,
  // else Unreachable. A relay that turns the pass down is left at once; a
  // silent one after `perRelay` seconds. Answers for another MAC text (case
  // counts) and answers after a relay's turn are ignored.
  void send(const std::string& mac, std::vector<Relay> relays, std::function<void(const Result&)> done) const;
  // Asks one host to arm its own wake-on-LAN; `done` gets its answer, or
  // false after `perRelay` seconds.
  void arm(const ConnectionTarget& target, std::function<void(bool)> done) const;

  // What to tell the user about waking the machine named `device`.
  static std::string describe(const Result& result, const std::string& device);

 private:
  QueuePtr main_;
  ShelfLinkMaker makeLink_;
};

}  // namespace tavrin::client
