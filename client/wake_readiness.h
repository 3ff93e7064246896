#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/link_facts.h"
#include "core/uuid.h"

namespace tavrin::client {

// Whether the device can wake a machine of its list yet, decided from the
// list and the hosts' stored facts alone: which hosts can relay, the one
// thing the user must do next, and why a woken machine may not have come up.
namespace WakeReadiness {

// One machine of the device's list.
struct Machine {
  Uuid id;
  std::string name;
  bool isLink = false;  // runs the host, so it can relay
  bool isPC = false;
  bool isMac = false;
  std::optional<LinkFacts> facts{};
  bool operator==(const Machine&) const = default;
};

// Connect once to one of these hosts, so they tell whether they can relay.
struct ConnectOther {
  std::vector<Uuid> ids;
  bool operator==(const ConnectOther&) const = default;
};
// Allow local-network access for the host on this Mac relay.
struct RelayLocalNetwork {
  std::string name;
  bool operator==(const RelayLocalNetwork&) const = default;
};
// Connect once to the machine itself, so it tells its network identity.
struct ConnectThis {
  bool operator==(const ConnectThis&) const = default;
};
// Arm wake-on-LAN on this PC (the device can ask it to).
struct ArmPC {
  bool operator==(const ArmPC&) const = default;
};
// Arm wake-on-LAN on this machine by hand.
struct ArmMac {
  bool operator==(const ArmMac&) const = default;
};
struct Ready {
  bool operator==(const Ready&) const = default;
};
using Step = std::variant<ConnectOther, RelayLocalNetwork, ConnectThis, ArmPC, ArmMac, Ready>;

enum class NotUp { laptop, pc, other };

// The hosts of `list` that can wake `machine`, in list order; only `chosen`
// when it is one of them.
std::vector<Machine> relays(const Machine& machine, const std::vector<Machine>& list,
                            const std::optional<Uuid>& chosen = std::nullopt);
// The next step; `lastAnswer` is the refusal reason of the last attempt.
Step step(const Machine& machine, const std::vector<Machine>& list, const std::optional<Uuid>& chosen = std::nullopt,
          const std::optional<std::string>& lastAnswer = std::nullopt);
NotUp notUp(const Machine& machine);

}  // namespace WakeReadiness
}  // namespace tavrin::client
