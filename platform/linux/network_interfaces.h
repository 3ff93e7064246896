#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/network_interfaces.h"

namespace platform::linux {

// The interface list from getifaddrs; the default route from the kernel's
// IPv4 routing table.
class NetworkInterfaces final : public platform::NetworkInterfaces {
 public:
  explicit NetworkInterfaces(std::filesystem::path routes = "/proc/net/route") : routes_(std::move(routes)) {}
  std::optional<std::vector<InterfaceAddress>> addresses() const override;
  std::optional<std::string> defaultRouteInterface() const override;

  // The interface of the usable default route with the lowest metric in a
  // table of /proc/net/route's form (a heading line, then one route a line:
  // interface, destination, gateway, flags, reference count, use, metric,
  // mask ..., numbers in hex); nothing when there is none.
  static std::optional<std::string> defaultRoute(std::string_view table);

 private:
  std::filesystem::path routes_;
};

}  // namespace platform::linux
