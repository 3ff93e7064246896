#include "core/host_network.h"

namespace tavrin {

namespace {

int addressDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // capitals are refused on purpose
}

// One part of a dotted address: digits with an optional "+" (or "-" for a
// zero), value 0 to 255.
std::optional<uint32_t> ipv4Part(std::string_view part) {
  bool negative = false;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  uint32_t value = 0;
  for (const char c : part) {
    if (!text::isASCIIDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 255) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

bool prefixUsable(int64_t prefix) { return prefix >= 1 && prefix <= 30; }

}  // namespace

bool HostNetwork::isMAC(std::string_view text) {
  if (text.size() != 17) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i % 3 == 2) {
      if (text[i] != ':') return false;
    } else if (addressDigit(text[i]) < 0) {
      return false;
    }
  }
  return text != "00:00:00:00:00:00" && text != "ff:ff:ff:ff:ff:ff";
}

std::optional<std::array<uint8_t, 6>> HostNetwork::macBytes(std::string_view text) {
  if (!isMAC(text)) return std::nullopt;
  std::array<uint8_t, 6> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(addressDigit(text[i * 3]) * 16 + addressDigit(text[i * 3 + 1]));
  }
  return bytes;
}

std::optional<uint32_t> HostNetwork::ipv4(std::string_view text) {
  uint32_t result = 0;
  size_t parts = 0;
  while (true) {
    const size_t dot = text.find('.');
    const auto value = ipv4Part(text.substr(0, dot));
    if (!value || ++parts > 4) return std::nullopt;
    result = (result << 8) | *value;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (parts != 4) return std::nullopt;
  return result;
}

std::optional<Bytes> HostNetwork::magicPacket(std::string_view mac) {
  const auto bytes = macBytes(mac);
  if (!bytes) return std::nullopt;
  Bytes packet(6, 0xFF);
  packet.reserve(102);
  for (int i = 0; i < 16; ++i) packet.insert(packet.end(), bytes->begin(), bytes->end());
  return packet;
}

std::optional<std::string> HostNetwork::broadcast() const {
  if (!prefixUsable(prefix)) return std::nullopt;
  const auto value = ipv4(address);
  if (!value) return std::nullopt;
  const uint32_t result = *value | ((uint32_t{1} << (32 - prefix)) - 1);
  return std::to_string(result >> 24) + "." + std::to_string((result >> 16) & 0xFF) + "." +
         std::to_string((result >> 8) & 0xFF) + "." + std::to_string(result & 0xFF);
}

bool HostNetwork::sharesNetwork(const HostNetwork& other) const {
  if (prefix != other.prefix || !prefixUsable(prefix)) return false;
  const auto mine = ipv4(address);
  const auto theirs = ipv4(other.address);
  if (!mine || !theirs) return false;
  const uint32_t mask = ~((uint32_t{1} << (32 - prefix)) - 1);
  return (*mine & mask) == (*theirs & mask);
}

}  // namespace tavrin
