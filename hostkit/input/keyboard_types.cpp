#include "hostkit/input/keyboard_types.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace qel {

KeyboardTypes::Layout KeyboardTypes::layout(int64_t type) const {
  if (type < 0 || type > 255) return Layout::none;
  auto code = hardware_->layoutCode(uint32_t(type));
  if (!code) return Layout::none;
  if (*code == fourCC("ANSI")) return Layout::ansi;
  if (*code == fourCC("ISO ")) return Layout::iso;
  if (*code == fourCC("JIS ")) return Layout::jis;
  return Layout::none;
}

std::optional<uint32_t> KeyboardTypes::closest(int64_t type, Layout wanted) const {
  int64_t c = std::clamp<int64_t>(type, 0, 255);
  int64_t lower = type < 3 ? 0 : c - 2;
  for (int64_t t = c; t >= lower; --t) {
    if (layout(t) != Layout::ansi) continue;
    for (int64_t u = t; u <= std::min<int64_t>(t + 2, 255); ++u) {
      if (layout(u) == wanted) return uint32_t(u);
    }
    break;
  }
  std::optional<uint32_t> best;
  for (int64_t t = 0; t <= 255; ++t) {
    if (layout(t) != wanted) continue;
    // Ascending order: a later type only wins when strictly nearer.
    if (!best || std::llabs(t - c) < std::llabs(int64_t(*best) - c)) best = uint32_t(t);
  }
  return best;
}

}  // namespace qel
