#include "app/settings/save_folder_choice.h"

#include "app/look/desktop_words.h"

#include "hostkit/api/settings_catalogue.h"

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
      {false, SaveFolderChoice::downloads, DesktopWords::downloads, "folder"},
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

namespace {

// A folder as the user named it, without "." or ".." steps or a closing
// separator, so that two spellings of one folder compare equal.
std::filesystem::path standardised(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

void writeSaveFolder(platform::Defaults* defaults, const std::optional<std::filesystem::path>& folder,
                     const std::filesystem::path& downloads) {
  std::optional<std::string> chosen;
  if (folder && (downloads.empty() || standardised(*folder) != standardised(downloads))) chosen = folder->string();
  settings::shelfSaveFolder.writeOrRemove(defaults, chosen);
}

}  // namespace qel::app
