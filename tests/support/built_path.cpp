#include "tests/support/built_path.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace tavrin::test {

const char* builtPath(const char* relativeToBuild) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;  // nodes stay put, so their texts do too
  std::lock_guard lock(mutex);
  auto [it, added] = made.try_emplace(relativeToBuild);
  if (added) {
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    it->second = (build / relativeToBuild).lexically_normal().string();
  }
  return it->second.c_str();
}

}  // namespace tavrin::test
