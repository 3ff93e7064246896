#include "tests/support/temp_home.h"

#include <cstdlib>
#include <stdexcept>

namespace tavrin::test {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempHome::~TempHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

}  // namespace tavrin::test
