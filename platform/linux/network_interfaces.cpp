#include "platform/linux/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "core/bounded_file.h"

namespace platform::linux {

namespace {

std::string ipv4Text(const sockaddr* address) {
  if (!address || address->sa_family != AF_INET) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
  return inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) ? text : "";
}

std::string hardwareText(const sockaddr* address) {
  const auto* link = reinterpret_cast<const sockaddr_ll*>(address);
  if (link->sll_halen != 6) return {};
  char text[18] = {};
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0], link->sll_addr[1],
                link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
  return text;
}

}  // namespace

std::optional<std::vector<InterfaceAddress>> NetworkInterfaces::addresses() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::vector<InterfaceAddress> result;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    InterfaceAddress item;
    item.name = entry->ifa_name ? entry->ifa_name : "";
    item.up = (entry->ifa_flags & IFF_UP) != 0;
    item.running = (entry->ifa_flags & IFF_RUNNING) != 0;
    item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    item.index = entry->ifa_name ? if_nametoindex(entry->ifa_name) : 0;
    if (const sockaddr* address = entry->ifa_addr) {
      if (address->sa_family == AF_INET) {
        item.family = InterfaceAddress::Family::ipv4;
        item.address = ipv4Text(address);
        item.netmask = ipv4Text(entry->ifa_netmask);
      } else if (address->sa_family == AF_INET6) {
        item.family = InterfaceAddress::Family::ipv6;
        char text[INET6_ADDRSTRLEN] = {};
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) item.address = text;
      } else if (address->sa_family == AF_PACKET) {
        item.family = InterfaceAddress::Family::hardware;
        item.address = hardwareText(address);
      } else {
        item.family = InterfaceAddress::Family::other;
      }
    }
    result.push_back(std::move(item));
  }
  return result;
}

std::optional<std::string> NetworkInterfaces::defaultRoute(std::string_view table) {
  std::istringstream lines{std::string(table)};
  std::string line;
  std::getline(lines, line);  // the heading
  std::optional<std::string> best;
  unsigned long bestMetric = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags, references, use, metric, mask;
    if (!(fields >> name >> destination >> gateway >> flags >> references >> use >> metric >> mask)) continue;
    unsigned long flagBits = 0, metricValue = 0, destinationValue = 1, maskValue = 1;
    try {
      flagBits = std::stoul(flags, nullptr, 16);
      metricValue = std::stoul(metric, nullptr, 10);
      destinationValue = std::stoul(destination, nullptr, 16);
      maskValue = std::stoul(mask, nullptr, 16);
    } catch (...) {
      continue;
    }
    if (destinationValue != 0 || maskValue != 0 || !(flagBits & RTF_UP)) continue;
    if (!best || metricValue < bestMetric) {
      best = name;
      bestMetric = metricValue;
    }
  }
  return best;
}

std::optional<std::string> NetworkInterfaces::defaultRouteInterface() const {
  // A line an interface: a table past the bound is no routing table.
  constexpr size_t maxRoutesBytes = 4 << 20;
  const auto read = tavrin::BoundedRead::of(routes_, maxRoutesBytes);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return std::nullopt;
  return defaultRoute(read.bytes);
}

}  // namespace platform::linux
