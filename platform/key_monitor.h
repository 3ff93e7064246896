#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// One key pressed in this application's windows, as a key monitor reports
// it: the host's virtual key code (none for a key the vocabulary does not
// know), the modifier flag bits held (platform/input_event.h) and the
// characters its key types with no modifier, as far as they are known.
struct KeyPress {
  std::optional<uint16_t> keyCode;
  uint64_t flags = 0;
  std::string characters;
  bool operator==(const KeyPress&) const = default;
};

// Sees every key press in this application's windows before any window
// does, while a handler is installed, and swallows it: no window or focused
// control gets a press the handler saw, nor a shortcut it would fire.
// Presses of a modifier key alone are swallowed without being reported.
// Main thread only; the handler runs there and may remove itself.
class KeyMonitor {
 public:
  using Token = uint64_t;
  virtual ~KeyMonitor() = default;
  // Installs a handler; its token, or none when no monitor could be made.
  virtual std::optional<Token> install(std::function<void(const KeyPress&)> handler) = 0;
  // Removes the handler of the token; nothing for a token already removed.
  virtual void remove(Token token) = 0;
};

}  // namespace platform
