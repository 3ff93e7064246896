#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard_hardware.h"

typedef struct _XDisplay Display;

namespace platform::linux {

// The X keyboard's description as its server holds it (the rules names
// setxkbmap and the desktop set).
struct XkbNames {
  std::string rules;
  std::string model;
  std::string layout;  // comma-separated, the first is in use at start
  std::string variant;
  std::string options;
  // From the root window's property: five texts, each ended by a zero byte.
  static XkbNames parse(std::string_view property);
  // Read from the server of `display` ($DISPLAY when empty); none without
  // one, or when the server keeps no names.
  static std::optional<XkbNames> read(const std::string& display);
  // Read over a connection that is open already.
  static std::optional<XkbNames> read(Display* display);
  // A Japanese (JIS) keyboard: a "jp" first layout or a Japanese model
  // ("jp106" and the like).
  bool japanese() const;
};

// X11 has no keyboard-type numbers: keys are posted by key symbol, so the
// layout of the physical keyboard does not change what a posted key types.
// Two types stand for the two kinds a device tells apart: an ANSI keyboard,
// and a JIS one when the X keyboard is Japanese.
class KeyboardHardware final : public platform::KeyboardHardware {
 public:
  static constexpr uint32_t ansiType = 40;
  static constexpr uint32_t jisType = 42;
  // The keyboard of `display` ($DISPLAY when empty), read at each call: a
  // keyboard plugged in or a layout chosen later counts from then on.
  explicit KeyboardHardware(std::string display = {}) : display_(std::move(display)) {}
  uint32_t currentType() override;
  std::optional<uint32_t> layoutCode(uint32_t type) override;

 private:
  std::string display_;
};

}  // namespace platform::linux
