#include "hostkit/net.h"

#include "core/peer_policy.h"

namespace qel::Net {

std::optional<std::string> tailscaleIPv4(const platform::NetworkInterfaces& interfaces) {
  const auto list = interfaces.addresses();
  if (!list) return std::nullopt;
  for (const auto& entry : *list) {
    if (entry.address.empty() || entry.family != platform::InterfaceAddress::Family::ipv4 || !entry.up) continue;
    if (tavrin::PeerPolicy::isTailscale(entry.address)) return entry.address;
  }
  return std::nullopt;
}

}  // namespace qel::Net
