#include "core/stream_config.h"

#include <cmath>

namespace tavrin {

StreamConfig StreamConfig::clamped() const {
  StreamConfig result = *this;
  if (!std::isfinite(result.bitrateMbps)) result.bitrateMbps = 6.0;
  if (result.maxEdge <= 640) result.maxEdge = 640;
  if (result.maxEdge >= 3840) result.maxEdge = 3840;
  if (result.bitrateMbps <= 0.5) result.bitrateMbps = 0.5;
  if (result.bitrateMbps > 50.0) result.bitrateMbps = 50.0;
  if (result.fps <= 5) result.fps = 5;
  if (result.fps >= 60) result.fps = 60;
  return result;
}

}  // namespace tavrin
