#pragma once

#include <string>

#include "app/look/desktop_words.h"

namespace qel::app {

// The fixed texts of the clipboard settings page.
struct ClipboardPageTexts {
  static constexpr auto keepsNothing = joined(DesktopWords::thisComputer, "のコピーを一覧に残さない");
  static constexpr const char* keepsNothingTitle = keepsNothing.c_str();
  static constexpr const char* keepsNothingDescription = "iPhone や iPad から追加したものは、これまでどおり残ります。";
  static constexpr const char* notifyTitle = "iPhone から届いたら通知";
  static constexpr const char* notifyDescription = "写真やファイルが届いたときに知らせます。";
  static constexpr const char* hotKeyTitle = "ショートカットで開く";
  static constexpr const char* saveFolderTitle = "保存先";

  // The hot-key row's description: a warning while another application
  // holds the combination.
  static std::string hotKeyDescription(bool taken) {
    return taken ? "ほかのアプリが使っています。別のキーを選んでください。"
                 : "クリップボードの窓を前に出します。選ぶと、前のアプリに貼り付けます。";
  }
  static std::string saveFolderDescription(bool asksEachTime) {
    return asksEachTime ? "ファイルの「保存」で、毎回場所を聞きます。iPhone "
                          "から「パソコンにも保存」で届いたものは「ダウンロード」に保存します。"
                        : "ファイルの「保存」と、iPhone "
                          "から「パソコンにも保存」で送った写真やファイルを、ここに保存します。フォルダーが見つからない"
                          "ときは「ダウンロード」に保存します。";
  }
};

}  // namespace qel::app
