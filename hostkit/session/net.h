#pragma once

#include <optional>
#include <string>

#include "platform/network_interfaces.h"

namespace qel::Net {

// The up IPv4 address in the tailnet range of the interface whose name starts
// with "tailscale"; without one, the first such address in the system's order;
// nothing when there is none (also when the list cannot be read).
std::optional<std::string> tailscaleIPv4(const platform::NetworkInterfaces& interfaces);

}  // namespace qel::Net
