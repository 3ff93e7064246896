#pragma once

#include <string>

#include "core/input_vocabulary.h"

namespace tavrin {

// The text that names a system action on a button or in a list, in the
// user's language ("Mission Control" is the same in every language).
std::string title(SystemAction action);

}  // namespace tavrin
