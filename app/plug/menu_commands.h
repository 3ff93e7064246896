#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace qel::app {

// Every command of the tray's menu and of the clipboard window's menu bar.
// A menu entry names its command by a word (MenuEntry::action); the words
// are listed once, beside this enum, in menu_commands.cpp.
enum class MenuCommand {
  // The tray's own.
  fixProblem,
  returnSound,
  giveSoundBack,
  revertFit,
  copyShelfRow,
  terminate,
  checkForUpdates,
  openSite,
  // Brings back the windows "隠す" hid.
  unhide,
  // The windows'.
  openPanel,
  togglePin,
  showQR,
  openSettings,
  openGuide,
  about,
};
inline constexpr size_t menuCommandCount = static_cast<size_t>(MenuCommand::about) + 1;

// The command an entry's word names; nothing for a word that names none
// (the edit actions the view answers itself, a word of a later version).
std::optional<MenuCommand> menuCommandNamed(std::string_view word);
// The word of a command, as the entries and the log name it.
std::string_view wordOf(MenuCommand command);

// Who answers each command: one handler per command, given once by the
// feature that owns it. Main queue.
class MenuCommands {
 public:
  // Throws std::logic_error when the command already has its handler: two
  // features answering one command is a wiring fault.
  void handle(MenuCommand command, std::function<void()> handler);
  // Runs the command's handler; false when nobody answers it this run.
  bool run(MenuCommand command) const;
  bool handled(MenuCommand command) const { return static_cast<bool>(slots_[index(command)]); }

 private:
  static size_t index(MenuCommand command) { return static_cast<size_t>(command); }
  std::array<std::function<void()>, menuCommandCount> slots_;
};

}  // namespace qel::app
