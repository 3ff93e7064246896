#include "hostkit/session/net.h"

#include "core/peer_policy.h"

namespace qel::Net {

std::optional<std::string> tailscaleIPv4(const platform::NetworkInterfaces& interfaces) {
  const auto list = interfaces.addresses();
  if (!list) return std::nullopt;
  // Carrier-grade NAT uses the same range, so an address on Tailscale's own
  // interface wins over the first one found in the range.
  std::optional<std::string> firstInRange;
  for (const auto& entry : *list) {
    if (entry.address.empty() || entry.family != platform::InterfaceAddress::Family::ipv4 || !entry.up) continue;
    if (!tavrin::PeerPolicy::isTailscale(entry.address)) continue;
    if (entry.name.starts_with("tailscale")) return entry.address;
    if (!firstInRange) firstInRange = entry.address;
  }
  return firstInRange;
}

}  // namespace qel::Net
