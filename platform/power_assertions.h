#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/enum_words.h"

namespace platform {

// What a power assertion keeps from happening while it is held.
enum class PowerAssertionKind {
  // The display stays on (a device is watching it).
  preventUserIdleDisplaySleep,
  // The machine stays awake and reachable.
  preventUserIdleSystemSleep,
};

// Keeps the display or the machine awake while an assertion is held. Held
// assertions end with the process at the latest. Main thread.
class PowerAssertions {
 public:
  virtual ~PowerAssertions() = default;
  // Takes an assertion named `name` (the reason shown to the user); its
  // identifier, or 0 when none could be taken.
  virtual uint32_t create(PowerAssertionKind kind, const std::string& name) = 0;
  // Gives back an assertion; an identifier not held (or 0) does nothing.
  virtual void release(uint32_t id) = 0;
};

}  // namespace platform

namespace tavrin {
template <>
struct EnumWords<platform::PowerAssertionKind> {
  static constexpr std::array<std::string_view, 2> words{"PreventUserIdleDisplaySleep", "PreventUserIdleSystemSleep"};
};
}  // namespace tavrin
