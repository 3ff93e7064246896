#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One entry of the system's interface-address list, in the system's order.
struct InterfaceAddress {
  // `hardware`: the interface's link-layer entry, whose `address` is its
  // Ethernet address (six lower-case hex pairs joined by ":") when it has
  // one of six bytes, else empty.
  enum class Family { none, ipv4, ipv6, other, hardware };
  std::string name;
  Family family = Family::none;
  // The address in its usual text form (dotted decimal for IPv4); empty for
  // an entry without an address.
  std::string address;
  bool up = false;
  // An IPv4 entry's netmask in dotted decimal; empty for other entries or
  // when the system gives none.
  std::string netmask = {};
  bool running = false;
  bool loopback = false;
  // The interface's system index; 0 when unknown.
  uint32_t index = 0;
  bool operator==(const InterfaceAddress&) const = default;
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  // Every interface address, or nothing when the list cannot be read.
  virtual std::optional<std::vector<InterfaceAddress>> addresses() const = 0;
  // The interface the IPv4 default route leaves through, or nothing.
  virtual std::optional<std::string> defaultRouteInterface() const = 0;
};

}  // namespace platform
