#include "platform/linux/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>

namespace platform::linux {

std::optional<std::vector<InterfaceAddress>> NetworkInterfaces::addresses() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  std::vector<InterfaceAddress> result;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    InterfaceAddress item;
    item.name = entry->ifa_name ? entry->ifa_name : "";
    item.up = (entry->ifa_flags & IFF_UP) != 0;
    if (const sockaddr* address = entry->ifa_addr) {
      char text[INET6_ADDRSTRLEN] = {};
      if (address->sa_family == AF_INET) {
        item.family = InterfaceAddress::Family::ipv4;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) item.address = text;
      } else if (address->sa_family == AF_INET6) {
        item.family = InterfaceAddress::Family::ipv6;
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) item.address = text;
      } else {
        item.family = InterfaceAddress::Family::other;
      }
    }
    result.push_back(std::move(item));
  }
  return result;
}

}  // namespace platform::linux
