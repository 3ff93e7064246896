#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/defaults.h"

namespace qel::app {

// The entries of the save-folder picker on the clipboard settings page.
// "ほかのフォルダー…" (`other`) is a command: picking it opens the folder
// chooser and changes no setting itself.
enum class SaveFolderChoice { downloads, ask, chosen, other };

// What picking an entry does, as the clipboard page gives it.
struct SaveFolderActions {
  // Writes the setting "ask where to save each time".
  std::function<void(bool)> setAsksEachTime;
  // Writes the setting "save folder" (none: the Downloads folder).
  std::function<void(std::optional<std::filesystem::path>)> setSaveFolder;
  std::function<void()> chooseSaveFolder;
  std::function<void()> reload;
};

// One line of the picker: an entry with its label and symbol, or a divider.
struct SaveFolderEntry {
  bool divider = false;
  SaveFolderChoice value = SaveFolderChoice::downloads;
  std::string title;
  // The look's symbol drawn before the title; empty for none.
  std::string symbol;
  bool operator==(const SaveFolderEntry&) const = default;
};

// The entry the picker shows: asking each time wins, then the chosen
// folder, else Downloads.
SaveFolderChoice readSaveFolderChoice(bool asksEachTime, const std::optional<std::filesystem::path>& saveFolder);
// Makes the calls a pick stands for, in order, then re-reads the settings.
void pickSaveFolderChoice(SaveFolderChoice picked, const SaveFolderActions& actions);
// The picker's lines; the chosen folder is listed third only while one is
// set, under its name on disk.
std::vector<SaveFolderEntry> saveFolderEntries(const std::optional<std::filesystem::path>& saveFolder);
// Writes the user's save folder to its setting: none, or the Downloads
// folder by any spelling ("." or ".." steps, a closing separator), removes
// it, so the shelf saves in Downloads. The shelf follows the setting.
void writeSaveFolder(platform::Defaults* defaults, const std::optional<std::filesystem::path>& folder,
                     const std::filesystem::path& downloads);
// A folder's name as the file manager shows it: its last component, or the
// whole path for the root.
std::string folderDisplayName(const std::filesystem::path& folder);

}  // namespace qel::app
