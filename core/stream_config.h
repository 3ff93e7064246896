#pragma once

#include <cstdint>

#include "core/wire_coding.h"

namespace tavrin {

// The picture settings a device asks for.
struct StreamConfig {
  int64_t maxEdge = 0;     // the longest edge of the picture, in pixels
  double bitrateMbps = 0;  // video bit rate, in megabits per second
  int64_t fps = 0;         // frames per second

  // Held within what the host can do: maxEdge 640 to 3840, bitrateMbps 0.5
  // to 50 (6 when not finite), fps 5 to 60. Values inside stay as they are.
  StreamConfig clamped() const;

  bool operator==(const StreamConfig&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("maxEdge", self.maxEdge);
    v("bitrateMbps", self.bitrateMbps);
    v("fps", self.fps);
  }
};

}  // namespace tavrin
