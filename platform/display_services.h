#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/rect.h"

namespace platform {

using DisplayID = uint32_t;

// What the system reports about its displays. Every call asks the system
// again (nothing is cached, so answers follow display changes at once) and
// may be made from any thread. 0 is never a display id.
class DisplayServices {
 public:
  virtual ~DisplayServices() = default;

  // Every connected display, mirrored or not, in the system's order; nothing
  // when the list cannot be read.
  virtual std::optional<std::vector<DisplayID>> onlineDisplays() = 0;
  // The main display; 0 when there is none.
  virtual DisplayID mainDisplay() = 0;
  // The display's rectangle in global coordinates; the zero rectangle for an
  // unknown display.
  virtual tavrin::Rect bounds(DisplayID id) = 0;
  // The display that `id` mirrors; 0 when it mirrors none (or is unknown).
  virtual DisplayID mirrorSource(DisplayID id) = 0;
  virtual bool isBuiltIn(DisplayID id) = 0;
};

}  // namespace platform
