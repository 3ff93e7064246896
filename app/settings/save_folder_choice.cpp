#include "app/settings/save_folder_choice.h"

namespace qel::app {

SaveFolderChoice readSaveFolderChoice(bool asksEachTime, const std::optional<std::filesystem::path>& saveFolder) {
  if (asksEachTime) return SaveFolderChoice::ask;
  return saveFolder ? SaveFolderChoice::chosen : SaveFolderChoice::downloads;
}

void pickSaveFolderChoice(SaveFolderChoice picked, const SaveFolderActions& actions) {
  const auto call = [](const auto& action, auto... value) {
    if (action) action(value...);
  };
  switch (picked) {
    case SaveFolderChoice::downloads:
      call(actions.setAsksEachTime, false);
      call(actions.setSaveFolder, std::optional<std::filesystem::path>());
      break;
    case SaveFolderChoice::ask:
      call(actions.setAsksEachTime, true);
      break;
    case SaveFolderChoice::chosen:
      call(actions.setAsksEachTime, false);
      break;
    case SaveFolderChoice::other:
      call(actions.chooseSaveFolder);
      break;
  }
  call(actions.reload);
}

std::vector<SaveFolderEntry> saveFolderEntries(const std::optional<std::filesystem::path>& saveFolder) {
  std::vector<SaveFolderEntry> entries = {
      {false, SaveFolderChoice::downloads, "ダウンロード", "folder"},
      {false, SaveFolderChoice::ask, "毎回確認する", "questionmark.folder"},
  };
  if (saveFolder) entries.push_back({false, SaveFolderChoice::chosen, folderDisplayName(*saveFolder), "folder"});
  entries.push_back({true, SaveFolderChoice::other, "", ""});
  entries.push_back({false, SaveFolderChoice::other, "ほかのフォルダー…", ""});
  return entries;
}

std::string folderDisplayName(const std::filesystem::path& folder) {
  auto name = folder.filename();
  // "/home/someone/" names its last folder, not an empty one.
  if (name.empty() && folder.has_relative_path()) name = folder.parent_path().filename();
  if (name.empty()) return folder.string();
  return name.string();
}

}  // namespace qel::app
