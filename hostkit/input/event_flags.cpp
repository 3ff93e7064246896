#include "hostkit/input/event_flags.h"

#include <algorithm>
#include <array>

#include "platform/input_event.h"

namespace qel {

namespace flag = platform::flag;

namespace {

constexpr std::array<uint16_t, 4> arrowKeys{123, 124, 125, 126};
constexpr std::array<uint16_t, 26> functionKeys{122, 120, 99,  118, 96, 97, 98, 100, 101, 109, 103, 111, 105,
                                                107, 113, 106, 64,  79, 80, 90, 115, 119, 116, 121, 117, 114};

}  // namespace

uint64_t EventFlags::ofModifierKey(uint16_t code) {
  switch (code) {
    case 54:
      return flag::command | flag::rightCommand;
    case 55:
      return flag::command | flag::leftCommand;
    case 56:
      return flag::shift | flag::leftShift;
    case 58:
      return flag::option | flag::leftOption;
    case 59:
      return flag::control | flag::leftControl;
    case 60:
      return flag::shift | flag::rightShift;
    case 61:
      return flag::option | flag::rightOption;
    case 62:
      return flag::control | flag::rightControl;
    case 63:
      return flag::secondaryFn;
    default:
      return 0;
  }
}

uint64_t EventFlags::held(bool capsLock, const std::set<uint16_t>& heldModifierKeys) {
  uint64_t flags = capsLock ? flag::alphaShift : 0;
  for (auto code : heldModifierKeys) flags |= ofModifierKey(code);
  return flags;
}

uint64_t EventFlags::ofModifiers(uint8_t modifiers) {
  uint64_t flags = 0;
  if (modifiers & 1) flags |= flag::shift;
  if (modifiers & 2) flags |= flag::control;
  if (modifiers & 4) flags |= flag::option;
  if (modifiers & 8) flags |= flag::command;
  return flags;
}

bool EventFlags::isArrowKey(uint16_t code) {
  return std::find(arrowKeys.begin(), arrowKeys.end(), code) != arrowKeys.end();
}

bool EventFlags::isFunctionKey(uint16_t code) {
  return std::find(functionKeys.begin(), functionKeys.end(), code) != functionKeys.end();
}

uint64_t EventFlags::ofNavigationKey(uint16_t code) {
  if (isArrowKey(code)) return flag::numericPad | flag::secondaryFn;
  if (isFunctionKey(code)) return flag::secondaryFn;
  return 0;
}

}  // namespace qel
