#pragma once

#include <functional>
#include <map>
#include <string>

namespace qel::app {

// What the tray menu's actions run, as the features answer them (the
// settings window "openSettings"...). Filled once every feature is made;
// the tray reads it when an entry is chosen. Main queue.
class MenuCommands {
 public:
  // A second command for an action replaces the first.
  void handle(const std::string& action, std::function<void()> command) { commands_[action] = std::move(command); }
  // The command for an action; empty: none.
  std::function<void()> find(const std::string& action) const {
    const auto found = commands_.find(action);
    return found == commands_.end() ? nullptr : found->second;
  }

 private:
  std::map<std::string, std::function<void()>> commands_;
};

}  // namespace qel::app
