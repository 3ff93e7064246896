#pragma once

#include "platform/network_interfaces.h"

namespace platform::linux {

// The interface list from getifaddrs.
class NetworkInterfaces final : public platform::NetworkInterfaces {
 public:
  std::optional<std::vector<InterfaceAddress>> addresses() const override;
};

}  // namespace platform::linux
