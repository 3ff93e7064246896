#pragma once

namespace tavrin::test {

// A program the build made, or a folder of the checkout, that the build names
// to a test by its path relative to the build folder (tavrin_built_path in
// tests/CMakeLists.txt). Whole paths compiled in would differ between two
// checkouts and keep one from reusing the other's cached objects. Every
// program that asks lives one folder below the build folder (tests/,
// bench/). The text stays valid for the whole run.
const char* builtPath(const char* relativeToBuild);

}  // namespace tavrin::test
