#pragma once

#include <cstdint>

namespace tavrin {

// Placeholder until the host description lands.
struct DisplayInfo {
  uint32_t id = 0;
  double width = 0;
  double height = 0;
  bool isMain = false;
  bool isBuiltIn = false;
  bool operator==(const DisplayInfo&) const = default;
};

}  // namespace tavrin
