#pragma once

#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace tavrin::test {

// A fresh folder that stands in for TAVRIN_HOME, removed at the end of the test.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  platform::Paths paths() const { return platform::Paths::under(root_); }

 private:
  std::filesystem::path root_;
};

}  // namespace tavrin::test
