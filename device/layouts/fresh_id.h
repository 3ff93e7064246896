#pragma once

#include "core/uuid.h"

namespace tavrin {

// A fresh random identifier for a layout or a part; should the system's
// generator fail, the ids made in this run still differ from each other.
Uuid freshId();

}  // namespace tavrin
