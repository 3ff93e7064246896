#pragma once

#include <optional>
#include <string>

#include "core/hash.h"
#include "core/host_os.h"
#include "core/wire_coding.h"

namespace tavrin {

// One machine of the host's tailnet.
struct TailnetPeer {
  std::string name{};                    // host name on the tailnet
  std::string address{};                 // tailnet IPv4, dotted decimal
  std::optional<std::string> dnsName{};  // full name without a trailing "."
  std::string os{};                      // a HostOS word, but free text on the wire
  bool online = false;

  std::optional<HostOS> hostOS() const { return fromRawValue<HostOS>(os); }

  bool operator==(const TailnetPeer&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("name", self.name);
    v("address", self.address);
    v("dnsName", self.dnsName);
    v("os", self.os);
    v("online", self.online);
  }
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::TailnetPeer> {
  size_t operator()(const tavrin::TailnetPeer& value) const noexcept { return tavrin::hashFields(value); }
};
