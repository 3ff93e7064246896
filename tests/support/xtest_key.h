#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

// Presses and releases the key of `keysym` (an X keysym name, "Escape") on
// `display` through XTest, as a user's keyboard would, with the keys of
// `modifiers` ("Control_L", "Alt_L") held around it. False on failure.
bool pressKeyThroughXTest(const std::string& display, const std::string& keysym,
                          const std::vector<std::string>& modifiers = {});

}  // namespace tavrin::test
