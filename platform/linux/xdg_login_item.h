#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/login_item.h"

namespace platform::linux {

// Starting the host at login as the desktop does it: a desktop entry in the
// user's autostart folder. On while the entry exists and does not say
// "Hidden=true"; an entry that cannot be read is off. Registering writes
// the entry atomically, its Exec line naming this program quoted by the
// desktop-entry rules (spaces, quotes, "%" and "$" cannot split or expand);
// unregistering removes it. Any thread, one call at a time.
class XdgLoginItem final : public platform::LoginItem {
 public:
  static constexpr const char* fileName = "jp.fenwit.corvane.host.desktop";

  // `autostart`: the folder (<config home>/autostart); `program`: the
  // program the entry starts, or nothing when it cannot be told (the
  // default reads /proc/self/exe).
  explicit XdgLoginItem(std::filesystem::path autostart,
                        std::function<std::optional<std::filesystem::path>()> program = runningProgram);

  bool enabled() const override;
  // Nothing when it took, else what failed in words.
  std::optional<std::string> setEnabled(bool enabled) override;

  std::filesystem::path entry() const { return autostart_ / fileName; }

  // The Exec value that starts `program` with no arguments, escaped for a
  // desktop entry's line.
  static std::string execLine(const std::filesystem::path& program);
  static std::optional<std::filesystem::path> runningProgram();

 private:
  std::filesystem::path autostart_;
  std::function<std::optional<std::filesystem::path>()> program_;
};

}  // namespace platform::linux
