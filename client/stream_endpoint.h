#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::client {

// Where a session dials: "ws://" host ":" port "/ws".
struct StreamEndpoint {
  std::string url;
  std::string host;  // as the dialler takes it: an IPv6 address without brackets
  uint16_t port = 0;
  std::string path;

  // Nothing when the host is empty, carries a character that would move the
  // connection (and the token in its greeting) elsewhere ("/", "@", "?",
  // "#"), or the text is no URL.
  static std::optional<StreamEndpoint> make(std::string_view host, uint16_t port);
};

}  // namespace tavrin::client
