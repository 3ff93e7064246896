#include "core/peer_policy.h"

namespace tavrin::PeerPolicy {

std::optional<std::array<uint8_t, 4>> ipv4Octets(std::string_view text) {
  std::array<uint8_t, 4> octets{};
  size_t part = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part == 4 || piece.empty() || piece.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    octets[part++] = static_cast<uint8_t>(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (part != 4) return std::nullopt;
  return octets;
}

bool isTailscale(std::string_view address) {
  const auto octets = ipv4Octets(address);
  return octets && (*octets)[0] == 100 && ((*octets)[1] & 0xC0) == 0x40;
}

bool isAllowed(std::string_view host, const std::optional<std::string>& ownAddress, bool allowLocal) {
  if (host == "127.0.0.1" || host == "::1" || (ownAddress && host == *ownAddress)) return allowLocal;
  return isTailscale(host);
}

namespace {

// A host name of letters, digits, "-" and "." that ends in `suffix` (in any
// letter case) with at least one character before it.
bool endsInName(std::string_view host, std::string_view suffix) {
  if (host.size() <= suffix.size() || host.size() > 253) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  const auto tail = host.substr(host.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return host[host.size() - suffix.size() - 1] != '.';
}

}  // namespace

bool isShelfPeerHost(std::string_view host, bool allowLocal) {
  if (host == "127.0.0.1") return allowLocal;
  return isTailscale(host) || endsInName(host, ".ts.net") || endsInName(host, ".beta.tailscale.net");
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Gather every difference; volatile keeps the compiler from ending early.
  volatile uint8_t gathered = 0;
  for (size_t i = 0; i < a.size(); ++i)
    gathered = gathered | static_cast<uint8_t>(static_cast<uint8_t>(a[i]) ^ static_cast<uint8_t>(b[i]));
  return gathered == 0;
}

}  // namespace tavrin::PeerPolicy
