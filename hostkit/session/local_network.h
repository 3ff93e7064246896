#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host_network.h"
#include "platform/network_interfaces.h"

namespace qel {

// This machine's usable wired and wireless interfaces, for wake-on-LAN and
// for the host description: up, running, not loopback, with an Ethernet
// address that passes HostNetwork::isMAC and a private IPv4 address (10/8,
// 172.16/12, 192.168/16; an interface's first one, with its netmask).
// Tailnet and public addresses never qualify. The default route's
// interface comes first, the others by name with runs of digits by value
// (eth2 before eth10).
class LocalNetwork {
 public:
  struct Interface {
    std::string name;
    uint32_t index = 0;
    tavrin::HostNetwork network;
    bool operator==(const Interface&) const = default;
  };

  // The usable interfaces in order; empty when the list cannot be read.
  static std::vector<Interface> interfaces(const platform::NetworkInterfaces& system);
  // The first one's identity, or nothing.
  static std::optional<tavrin::HostNetwork> current(const platform::NetworkInterfaces& system);

  // 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
  static bool isPrivate(uint32_t address);
  // The number of one bits of a dotted netmask; nothing when it does not read.
  static std::optional<int> prefix(const std::string& netmask);
};

}  // namespace qel
