#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// One entry of the system's interface-address list, in the system's order.
struct InterfaceAddress {
  enum class Family { none, ipv4, ipv6, other };
  std::string name;
  Family family = Family::none;
  // The address in its usual text form (dotted decimal for IPv4); empty for
  // an entry without an address.
  std::string address;
  bool up = false;
  bool operator==(const InterfaceAddress&) const = default;
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  // Every interface address, or nothing when the list cannot be read.
  virtual std::optional<std::vector<InterfaceAddress>> addresses() const = 0;
};

}  // namespace platform
