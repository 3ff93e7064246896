#include "hostkit/session/local_network.h"

#include <algorithm>
#include <bit>
#include <map>

#include "hostkit/session/natural_order.h"

namespace qel {

using Family = platform::InterfaceAddress::Family;

bool LocalNetwork::isPrivate(uint32_t address) {
  return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1) || (address >> 16) == ((192u << 8) | 168);
}

std::optional<int> LocalNetwork::prefix(const std::string& netmask) {
  const auto mask = tavrin::HostNetwork::ipv4(netmask);
  if (!mask) return std::nullopt;
  return std::popcount(*mask);
}

std::vector<LocalNetwork::Interface> LocalNetwork::interfaces(const platform::NetworkInterfaces& system) {
  const auto list = system.addresses();
  if (!list) return {};
  struct Found {
    std::optional<std::string> address;
    int prefix = 0;
    std::optional<std::string> mac;
    uint32_t index = 0;
  };
  std::map<std::string, Found> byName;
  for (const auto& entry : *list) {
    if (!entry.up || !entry.running || entry.loopback || entry.address.empty()) continue;
    auto& found = byName[entry.name];
    if (entry.index) found.index = entry.index;
    if (entry.family == Family::ipv4) {
      const auto address = tavrin::HostNetwork::ipv4(entry.address);
      const auto bits = prefix(entry.netmask);
      if (found.address || !address || !bits || !isPrivate(*address)) continue;
      found.address = entry.address;
      found.prefix = *bits;
    } else if (entry.family == Family::hardware) {
      found.mac = entry.address;
    }
  }

  std::vector<Interface> usable;
  for (const auto& [name, found] : byName) {
    if (!found.address || !found.mac || !tavrin::HostNetwork::isMAC(*found.mac)) continue;
    usable.push_back({name, found.index, {*found.mac, *found.address, found.prefix}});
  }
  const NaturalOrder order;
  const auto first = system.defaultRouteInterface();
  std::stable_sort(usable.begin(), usable.end(), [&](const Interface& a, const Interface& b) {
    const bool aFirst = first && a.name == *first;
    const bool bFirst = first && b.name == *first;
    if (aFirst != bFirst) return aFirst;
    return order(a.name, b.name);
  });
  return usable;
}

std::optional<tavrin::HostNetwork> LocalNetwork::current(const platform::NetworkInterfaces& system) {
  const auto usable = interfaces(system);
  if (usable.empty()) return std::nullopt;
  return usable.front().network;
}

}  // namespace qel
