#pragma once

// The rule against a paragraph's lone last line lives in the core with the
// line rule that uses it.
#include "core/lone_line.h"

namespace qel::app {
using tavrin::LoneLastLine;
}  // namespace qel::app
