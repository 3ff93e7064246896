#include "device/keyboard/solo_command_tap.h"

#include "device/keyboard/hid_keys.h"

namespace tavrin {

void SoloCommandTap::keyDown(uint16_t code, double at) {
  if ((code == HIDKeys::leftCommand || code == HIDKeys::rightCommand) && !candidate) {
    candidate = code;
    since = at;
  } else {
    candidate.reset();
  }
}

std::optional<uint16_t> SoloCommandTap::keyUp(uint16_t code, double at) {
  if (!candidate || code != *candidate) return std::nullopt;
  candidate.reset();
  if (!(at - since <= maxDuration)) return std::nullopt;
  return code == HIDKeys::leftCommand ? HIDKeys::eisu : HIDKeys::kana;
}

}  // namespace tavrin
