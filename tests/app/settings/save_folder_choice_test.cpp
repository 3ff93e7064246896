// The save-folder picker's reading, writing and entries, and the clipboard
// page's descriptions.
#include "app/settings/save_folder_choice.h"

#include <gtest/gtest.h>

#include "app/settings/clipboard_page_texts.h"

namespace qel::app {
namespace save_folder_choice_test {

using Choice = SaveFolderChoice;
using Folder = std::optional<std::filesystem::path>;

TEST(SaveFolderChoiceTest, ReadingAsksFirstThenTheChosenFolderThenDownloads) {
  const struct {
    bool asks;
    Folder folder;
    Choice read;
  } cases[] = {
      {false, std::nullopt, Choice::downloads},
      {false, "/home/u/Work", Choice::chosen},
      {true, std::nullopt, Choice::ask},
      {true, "/home/u/Work", Choice::ask},
  };
  for (const auto& c : cases) EXPECT_EQ(readSaveFolderChoice(c.asks, c.folder), c.read) << c.asks;
}

TEST(SaveFolderChoiceTest, EachPickMakesItsCallsInOrder) {
  const struct {
    Choice picked;
    std::vector<std::string> calls;
  } cases[] = {
      {Choice::downloads, {"asks:0", "folder:none", "reload"}},
      {Choice::ask, {"asks:1", "reload"}},
      {Choice::chosen, {"asks:0", "reload"}},
      {Choice::other, {"choose", "reload"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    SaveFolderActions actions{
        [&](bool asks) { calls.push_back(asks ? "asks:1" : "asks:0"); },
        [&](Folder folder) { calls.push_back(folder ? "folder:" + folder->string() : "folder:none"); },
        [&] { calls.push_back("choose"); },
        [&] { calls.push_back("reload"); },
    };
    pickSaveFolderChoice(c.picked, actions);
    EXPECT_EQ(calls, c.calls) << static_cast<int>(c.picked);
  }
  // "ほかのフォルダー…" changes no setting: the picker goes on reading the
  // entry it read before.
  EXPECT_EQ(readSaveFolderChoice(false, "/home/u/Work"), Choice::chosen);
}

TEST(SaveFolderChoiceTest, TheChosenFolderIsListedThirdUnderItsNameOnDisk) {
  using Entry = SaveFolderEntry;
  const Entry downloads{false, Choice::downloads, "ダウンロード", "folder"};
  const Entry ask{false, Choice::ask, "毎回確認する", "questionmark.folder"};
  const Entry divider{true, Choice::other, "", ""};
  const Entry other{false, Choice::other, "ほかのフォルダー…", ""};
  EXPECT_EQ(saveFolderEntries(std::nullopt), (std::vector<Entry>{downloads, ask, divider, other}));
  EXPECT_EQ(saveFolderEntries("/home/u/<i>Work & co/"),
            (std::vector<Entry>{downloads, ask, {false, Choice::chosen, "<i>Work & co", "folder"}, divider, other}));
  EXPECT_EQ(folderDisplayName("/"), "/");
  EXPECT_EQ(folderDisplayName("/srv/写真"), "写真");
}

TEST(ClipboardPageTextsTest, DescriptionsFollowTheState) {
  EXPECT_EQ(ClipboardPageTexts::hotKeyDescription(true), "ほかのアプリが使っています。別のキーを選んでください。");
  EXPECT_EQ(ClipboardPageTexts::hotKeyDescription(false),
            "クリップボードの窓を前に出します。選ぶと、前のアプリに貼り付けます。");
  EXPECT_EQ(ClipboardPageTexts::saveFolderDescription(true),
            "ファイルの「保存」で、毎回場所を聞きます。iPhone "
            "から「パソコンにも保存」で届いたものは「ダウンロード」に保存します。");
  EXPECT_EQ(ClipboardPageTexts::saveFolderDescription(false),
            "ファイルの「保存」と、iPhone から「パソコンにも保存」で送った写真やファイルを、ここに保存します。"
            "フォルダーが見つからないときは「ダウンロード」に保存します。");
}

}  // namespace save_folder_choice_test
}  // namespace qel::app
