#pragma once

// The bounded read lives in the core, so that the widget, which links only
// the core, reads its feed with it too; the platform layer names it here.
#include "core/bounded_file.h"

namespace platform {

using tavrin::BoundedRead;

}  // namespace platform
