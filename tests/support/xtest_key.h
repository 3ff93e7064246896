#pragma once

#include <string>

namespace tavrin::test {

// Presses and releases the key of `keysym` (an X keysym name, "Escape") on
// `display` through XTest, as a user's keyboard would. False on failure.
bool pressKeyThroughXTest(const std::string& display, const std::string& keysym);

}  // namespace tavrin::test
