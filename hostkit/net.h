#pragma once

#include <optional>
#include <string>

#include "platform/network_interfaces.h"

namespace qel::Net {

// The first up interface's IPv4 address in the tailnet range, in the
// system's order, or nothing (also when the list cannot be read).
std::optional<std::string> tailscaleIPv4(const platform::NetworkInterfaces& interfaces);

}  // namespace qel::Net
