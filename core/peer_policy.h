#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Who may connect: the tailnet (100.64.0.0/10) always, and this machine
// itself only while the user allows local connections. Pure functions of
// text, safe on any thread.
namespace PeerPolicy {

// Strict dotted-decimal IPv4: four parts of 1 to 3 ASCII digits, each below
// 256 (leading zeros allowed; signs, spaces and empty parts not).
std::optional<std::array<uint8_t, 4>> ipv4Octets(std::string_view text);

// True for a dotted-decimal address in 100.64.0.0/10.
bool isTailscale(std::string_view address);

// "127.0.0.1", "::1" and the own address (as exactly these texts) are local
// and allowed only with `allowLocal`; anything else must be on the tailnet.
bool isAllowed(std::string_view host, const std::optional<std::string>& ownAddress, bool allowLocal);

// Whether another host may be stored as a shelf peer (and dialled): an
// address in 100.64.0.0/10, a name ending in ".ts.net" or
// ".beta.tailscale.net", or "127.0.0.1" while local connections are allowed.
// Anything else could send our pass and the shelf's contents off the tailnet.
bool isShelfPeerHost(std::string_view host, bool allowLocal);

// Equality of the UTF-8 bytes in time that depends on the length alone.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace PeerPolicy

}  // namespace tavrin
