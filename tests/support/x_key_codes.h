#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

// The keyboard map of an X display as every program reads it, each call
// over a connection of its own.

// The key code that types `sym` at any level or group now; 0 for none.
unsigned keyCodeTyping(const std::string& display, unsigned long sym);
// The key codes with no symbol now.
std::vector<unsigned> emptyKeyCodes(const std::string& display);
// Binds `code` to `sym` alone, at both levels of one group (0: no symbol).
bool bindKeyCode(const std::string& display, unsigned code, unsigned long sym);
// Writes the root window's property `name` as 32-bit integers.
bool setRootIntegers(const std::string& display, const std::string& name, const std::vector<long>& values);

}  // namespace tavrin::test
