#include "app/plug/menu_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "app/tray/tray_menu.h"
#include "core/manual_queue.h"

namespace qel::app {
namespace menu_commands_test {

// Each command has a word of its own, and the word names it back.
TEST(MenuCommandsTest, EveryCommandHasItsOwnWord) {
  std::set<std::string_view> words;
  for (size_t i = 0; i < menuCommandCount; ++i) {
    const auto command = static_cast<MenuCommand>(i);
    const auto word = wordOf(command);
    EXPECT_FALSE(word.empty()) << i;
    EXPECT_EQ(menuCommandNamed(word), command) << word;
    words.insert(word);
  }
  EXPECT_EQ(words.size(), menuCommandCount);
  EXPECT_EQ(menuCommandNamed("undo"), std::nullopt);
  EXPECT_EQ(menuCommandNamed(""), std::nullopt);
}

// One handler per command: a second is a wiring fault, reported as it is
// given; a command nobody answers runs nothing.
TEST(MenuCommandsTest, ACommandIsHandledOnce) {
  MenuCommands commands;
  int settings = 0;
  EXPECT_FALSE(commands.run(MenuCommand::openSettings));
  commands.handle(MenuCommand::openSettings, [&] { ++settings; });
  EXPECT_THROW(commands.handle(MenuCommand::openSettings, [&] { settings += 10; }), std::logic_error);
  EXPECT_TRUE(commands.run(MenuCommand::openSettings));
  EXPECT_EQ(settings, 1);
  EXPECT_TRUE(commands.handled(MenuCommand::openSettings));
  EXPECT_FALSE(commands.handled(MenuCommand::openGuide));
}

void collect(const std::vector<MenuEntry>& entries, std::vector<std::string>& actions) {
  for (const auto& entry : entries) {
    if (!entry.action.empty()) actions.push_back(entry.action);
    collect(entry.items, actions);
  }
}

// Every entry of the tray's menu and of the clipboard window's menu bar
// names a command, but the editing and window actions the view answers.
TEST(MenuCommandsTest, TheMenusNameOnlyCommands) {
  const auto main = tavrin::ManualQueue::make("main");
  const tavrin::OnManualQueue onMain(*main);
  TrayMenu::Services services;
  services.main = main;
  services.canUpdate = true;
  std::vector<std::string> actions;
  collect(TrayMenu(services).entries(), actions);
  collect(TrayMenu::mainMenu(), actions);
  const std::set<std::string> viewOwn = {"undo",         "cut", "copy", "selectAll", "performMiniaturize",
                                         "performClose", "hide"};
  for (const auto& action : actions) {
    if (viewOwn.contains(action)) continue;
    EXPECT_TRUE(menuCommandNamed(action)) << action;
  }
  EXPECT_GE(actions.size(), 15u);
}

}  // namespace menu_commands_test
}  // namespace qel::app
