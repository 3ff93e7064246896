#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/key_layout.h"

typedef struct _XDisplay Display;

namespace platform::linux {

// The layout of the X keyboard: a virtual key code is the X key that types
// its key symbol on an ANSI keyboard, and what it types is that key's
// symbol at the base level of the current XKB group. Symbols that name no
// Unicode character in the Latin-1 or Unicode ranges give none. On a
// connection of its own, whose notices of keyboard and layout changes are
// taken in before each answer, so answers follow the layout in force; any
// thread.
class X11KeyLayout final : public platform::KeyLayout {
 public:
  // Nothing when the display cannot be opened.
  static std::shared_ptr<X11KeyLayout> open(const std::string& display);
  ~X11KeyLayout() override;
  X11KeyLayout(const X11KeyLayout&) = delete;
  X11KeyLayout& operator=(const X11KeyLayout&) = delete;

  std::optional<std::string> baseCharacter(uint16_t keyCode) override;
  std::optional<uint16_t> keyCodeOf(uint32_t nativeKeyCode) override;

 private:
  explicit X11KeyLayout(Display* display) : display_(display) {}
  // Takes in the notices that arrived; under the lock.
  void takeNotices();
  std::mutex mutex_;
  Display* display_;
};

}  // namespace platform::linux
