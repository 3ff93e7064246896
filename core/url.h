#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// The parts of an absolute URL (RFC 3986), as written: nothing is decoded.
// Only the parts the system reads are split out; the path is checked but kept
// whole.
struct URL {
  std::string scheme;
  std::optional<std::string> userInfo;
  // Present only when the URL has an authority ("//"); an IP literal keeps its
  // brackets. An empty authority gives an empty host.
  std::optional<std::string> host;
  // The digits after the host's ":", as written (possibly empty, possibly too
  // large for any port); absent without a ":".
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Nothing when `text` is not an absolute URL: no scheme, a character outside
  // the component's set, or a "%" not followed by two hexadecimal digits.
  static std::optional<URL> parse(std::string_view text);

  // The port as a number when it is present and fits in 16 bits.
  std::optional<uint16_t> port16() const;
};

namespace percent {

// Decodes every %XX escape once. Nothing when a "%" is not followed by two
// ASCII hexadecimal digits or the result is not well-formed UTF-8.
std::optional<std::string> decode(std::string_view s);

}  // namespace percent

}  // namespace tavrin
