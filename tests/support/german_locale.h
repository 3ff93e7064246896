#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/child_output.h"

namespace tavrin::test {

// Puts the whole process (every category) in a German locale, where numbers
// are written "2,5", for the life of the object, and gives the old one back
// after. The machine may have no German locale built: then one is compiled
// from the system's locale sources into a folder of its own, once per
// process, and found through LOCPATH. `active()` is false when neither works.
class GermanLocale {
 public:
  GermanLocale() {
    if (const char* old = std::setlocale(LC_ALL, nullptr)) previous_ = old;
    active_ = std::setlocale(LC_ALL, name) != nullptr || (built() && std::setlocale(LC_ALL, name) != nullptr);
  }
  ~GermanLocale() { std::setlocale(LC_ALL, previous_ ? previous_->c_str() : "C"); }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  bool active() const { return active_; }

  static constexpr const char* name = "de_DE.UTF-8";

 private:
  // Compiles the locale under the temporary folder and points LOCPATH there.
  static bool built() {
    static const bool done = [] {
      const auto folder = std::filesystem::temp_directory_path() / ("tavrin-locale-" + std::to_string(::getpid()));
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      childOutput({"localedef", "-c", "-i", "de_DE", "-f", "UTF-8", (folder / name).string()});
      if (!std::filesystem::exists(folder / name / "LC_NUMERIC")) return false;
      ::setenv("LOCPATH", folder.c_str(), 1);
      std::atexit([] {
        std::error_code gone;
        std::filesystem::remove_all(
            std::filesystem::temp_directory_path() / ("tavrin-locale-" + std::to_string(::getpid())), gone);
      });
      return true;
    }();
    return done;
  }

  std::optional<std::string> previous_;
  bool active_ = false;
};

}  // namespace tavrin::test
