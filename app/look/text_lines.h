#pragma once

// The look's rule for laying a text out in lines lives in the core, where
// the desktop widget (which links no part of the application) finds it too.
#include "core/text_lines.h"

namespace qel::app {
using tavrin::TextLines;
}  // namespace qel::app
