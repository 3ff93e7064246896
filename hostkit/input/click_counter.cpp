#include "hostkit/input/click_counter.h"

#include <algorithm>
#include <cmath>

namespace qel {

int64_t ClickCounter::press(platform::MouseButton button, platform::Point at, double now, double interval, bool fresh) {
  double distance = std::hypot(at.x - lastPoint_.x, at.y - lastPoint_.y);
  bool continues = !fresh && lastButton_ == button && distance <= maxDistance && now - lastAt_ <= interval;
  count_ = continues ? std::min(count_ + 1, maxCount) : 1;
  lastButton_ = button;
  lastAt_ = now;
  lastPoint_ = at;
  return count_;
}

}  // namespace qel
