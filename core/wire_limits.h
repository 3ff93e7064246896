#pragma once

#include <cstdint>

namespace tavrin {

// The protocol's shared port and size limits.
struct Wire {
  Wire() = delete;

  // The session server's TCP port, and the port of a connection link that names none.
  static constexpr uint16_t defaultPort = 5290;
  // Largest WebSocket message, text or binary, accepted on any connection.
  static constexpr int64_t maxClientMessageBytes = 65536;
  // Most characters (grapheme clusters) in one typed text.
  static constexpr int64_t maxTextLength = 4000;
  // Largest magnitude of one relative pointer or scroll step.
  static constexpr double maxPointerDelta = 10000.0;
  // Most UTF-8 bytes of a clipboard text on the wire.
  static constexpr int64_t maxClipboardBytes = 48000;
  // Most UTF-8 bytes of an unlock password.
  static constexpr int64_t maxUnlockPasswordBytes = 1024;
};

}  // namespace tavrin
