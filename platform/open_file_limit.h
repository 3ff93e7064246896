#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct OpenFileLimit {
  uint64_t before = 0;
  uint64_t after = 0;
};

// Raises this process's soft limit of open files to its hard limit, so that
// connections run out of descriptors as late as the system allows. Nothing
// when the limit cannot be read or raised.
std::optional<OpenFileLimit> raiseOpenFileLimit();

}  // namespace platform
