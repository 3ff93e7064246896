#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/host_os.h"
#include "core/wire_limits.h"

namespace tavrin {

// How to reach a machine: the host and port of a connection link and the
// host's token, or no token for a machine reached by plain screen sharing.
//
// Link grammar: scheme "corvane" (written) or "tavrin", the host, an optional
// port, and a mandatory fragment that is either "vnc" or "&"-separated
// key=value fields ("t" token, "n" name, "os" system). The fragment is
// percent-decoded once before it is split, and the name once more when read,
// so names are written with "=", "&" and "%" escaped twice.
struct ConnectionTarget {
  std::string host;
  uint16_t port = Wire::defaultPort;
  std::string token;

  static constexpr uint16_t vncPort = 5900;
  static constexpr std::array<std::string_view, 2> schemes{"tavrin", "corvane"};
  // Host-name suffixes that make a name a tailnet host in a token link.
  static constexpr std::array<std::string_view, 2> tailnetSuffixes{".ts.net", ".beta.tailscale.net"};

  bool hasHostToken() const { return !token.empty(); }

  // A link text to a target, or nothing. A token link must name a tailnet
  // host; a screen-sharing link ("#vnc") any host that passes isValidHost.
  static std::optional<ConnectionTarget> parse(std::string_view text);

  // The link text, unescaped: "corvane://host:port/#t=token", or "#vnc" when
  // there is no token.
  std::string shareString() const;
  // "ws://host:port/ws", or nothing when that is not a valid URL.
  std::optional<std::string> webSocketURL() const;

  // The host's name carried by a link ("n"), trimmed and cut to 100
  // characters, or nothing.
  static std::optional<std::string> linkName(std::string_view text);
  // The system carried by a link ("os"), compared exactly, or nothing.
  static std::optional<HostOS> linkOS(std::string_view text);

  // A host name or dotted-decimal IPv4 address of letters, digits, "." and "-".
  static bool isValidHost(std::string_view host);
  // A typed host trimmed, lower-cased and without one trailing ".", when it
  // is then valid.
  static std::optional<std::string> normalizedHost(std::string_view text);
  // A screen-sharing target for a typed host, on the default port.
  static std::optional<ConnectionTarget> manual(std::string_view host);
  // Whether a host lies on the tailnet or a local network rather than the
  // open internet. Loopback and link-local addresses are not protected.
  static bool isProtectedNetworkHost(std::string_view host);

  bool operator==(const ConnectionTarget&) const = default;
};

}  // namespace tavrin
