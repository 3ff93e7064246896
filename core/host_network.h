#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/hash.h"
#include "core/text.h"
#include "core/wire_coding.h"

namespace tavrin {

// A machine's identity on its local network as far as wake-on-LAN needs it.
// Decoding checks only JSON types, so every function copes with any content.
struct HostNetwork {
  std::string mac{};      // six pairs of lowercase hex digits joined by ":"
  std::string address{};  // IPv4, dotted decimal
  int64_t prefix = 0;     // network prefix length in bits

  // Six lowercase hex pairs joined by ":", neither all zeros nor all ones.
  static bool isMAC(std::string_view text);
  static std::optional<std::array<uint8_t, 6>> macBytes(std::string_view text);
  // Dotted decimal to a number, first part most significant; nothing for
  // anything but four parts of 0 to 255.
  static std::optional<uint32_t> ipv4(std::string_view text);
  // Six 0xFF bytes, then the address sixteen times: 102 bytes.
  static std::optional<Bytes> magicPacket(std::string_view mac);

  // The network's broadcast address; nothing unless the prefix is 1 to 30
  // and the address reads.
  std::optional<std::string> broadcast() const;
  // Same prefix (1 to 30) and the same top `prefix` bits of both addresses.
  bool sharesNetwork(const HostNetwork& other) const;

  bool operator==(const HostNetwork&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("mac", self.mac);
    v("address", self.address);
    v("prefix", self.prefix);
  }
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::HostNetwork> {
  size_t operator()(const tavrin::HostNetwork& value) const noexcept { return tavrin::hashFields(value); }
};
