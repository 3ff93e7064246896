#include "app/plug/menu_commands.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace qel::app {

namespace {

// The words, in the enum's order.
constexpr std::array<std::string_view, menuCommandCount> words = {
    "fixProblem",        "returnSound",     "giveSoundBack", "revertFit", "copyShelfRow",
    "terminate",         "checkForUpdates", "openSite",      "unhide",    "openPanel",
    "togglePinFromMenu", "showQR",          "openSettings",  "openGuide", "orderFrontStandardAboutPanel",
};

}  // namespace

std::optional<MenuCommand> menuCommandNamed(std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return static_cast<MenuCommand>(i);
  return std::nullopt;
}

std::string_view wordOf(MenuCommand command) { return words[static_cast<size_t>(command)]; }

void MenuCommands::handle(MenuCommand command, std::function<void()> handler) {
  auto& slot = slots_[index(command)];
  if (slot) throw std::logic_error("the menu command " + std::string(wordOf(command)) + " is handled twice");
  slot = std::move(handler);
}

bool MenuCommands::run(MenuCommand command) const {
  const auto& slot = slots_[index(command)];
  if (!slot) return false;
  slot();
  return true;
}

}  // namespace qel::app
