#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/rect.h"

namespace platform {

// A position in global display coordinates, in points: origin at the top left
// of the main display, y growing downwards.
using Point = tavrin::Point;

// A global rectangle in points.
using Rect = tavrin::Rect;

// What kind of input event a record stands for. The numbers are the event
// type numbers the host's input vocabulary was built on; backends map them.
enum class EventKind : int {
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  rightMouseDragged = 7,
  keyDown = 10,
  keyUp = 11,
  flagsChanged = 12,
  scrollWheel = 22,
  otherMouseDragged = 27,
};

// Event flag bits. The device-independent masks, and the device-dependent bits
// that tell left and right modifier keys apart.
namespace flag {
inline constexpr uint64_t alphaShift = 0x10000;
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t numericPad = 0x200000;
inline constexpr uint64_t secondaryFn = 0x800000;

inline constexpr uint64_t leftControl = 0x1;
inline constexpr uint64_t leftShift = 0x2;
inline constexpr uint64_t rightShift = 0x4;
inline constexpr uint64_t leftCommand = 0x8;
inline constexpr uint64_t rightCommand = 0x10;
inline constexpr uint64_t leftOption = 0x20;
inline constexpr uint64_t rightOption = 0x40;
inline constexpr uint64_t rightControl = 0x2000;
}  // namespace flag

// Mouse buttons: left 0, right 1, centre 2.
enum class MouseButton : int { left = 0, right = 1, centre = 2 };

// One input event as the injector means it, before any backend turns it into
// what its system understands. Fields that do not apply to the kind stay at
// their defaults. A backend drops what its system cannot express.
struct InputEvent {
  EventKind kind = EventKind::mouseMoved;

  // Pointer and button events.
  Point location;
  int64_t deltaX = 0;
  int64_t deltaY = 0;
  MouseButton button = MouseButton::left;
  int64_t clickState = 0;

  // Every event.
  uint64_t flags = 0;

  // Keyboard events: a virtual key code of the host's key vocabulary (the
  // positions of an ANSI keyboard), the repeat mark, and the keyboard type of
  // the event's source (none: the system's own keyboard).
  uint16_t keyCode = 0;
  bool autorepeat = false;
  std::optional<uint32_t> keyboardType;
  // Typed text carried by a key event: it is inserted as it stands, whatever
  // the key code.
  std::u16string text;

  // Scroll events, in pixels: wheel 1 is vertical, wheel 2 horizontal
  // (positive is up and left). `continuous` marks a gesture with phases;
  // scrollPhase is one of 1 began, 4 changed, 8 ended, 16 cancelled,
  // 32 may begin; momentumPhase one of 1 began, 2 continues, 3 ended.
  int32_t wheelY = 0;
  int32_t wheelX = 0;
  bool continuous = false;
  int scrollPhase = 0;
  int momentumPhase = 0;

  bool operator==(const InputEvent&) const = default;
};

}  // namespace platform
