#pragma once

#include <QWidget>
#include <memory>

#include "app/settings/clipboard_page.h"
#include "app/settings/hot_key_recorder.h"

class QAbstractButton;
class QComboBox;
class QLabel;

namespace qel::app {

class QtHotKeyRecorder;

// The clipboard settings page: three sections without headers (the two
// toggles; the hot-key row with its recorder; the save-folder picker), each
// row a title with a description under it and its control on the right.
// It keeps no state of its own: it redraws at each change the page's model
// publishes. Texts from outside (the folder's name) are plain text. GUI
// thread.
class QtClipboardPage final : public QWidget {
 public:
  QtClipboardPage(std::shared_ptr<ClipboardPage> model, HotKeyRecorder::Services keys, QWidget* parent = nullptr);

  QAbstractButton& keepsNothing() { return *keepsNothing_; }
  QAbstractButton& notify() { return *notify_; }
  QLabel& hotKeyDescription() { return *hotKeyDescription_; }
  QtHotKeyRecorder& recorder() { return *recorder_; }
  QComboBox& saveFolder() { return *saveFolder_; }
  QLabel& saveFolderDescription() { return *saveFolderDescription_; }

 private:
  void refresh();
  void picked(int index);

  std::shared_ptr<ClipboardPage> model_;
  std::shared_ptr<ClipboardPage::Listener> listening_;
  QAbstractButton* keepsNothing_;
  QAbstractButton* notify_;
  QLabel* hotKeyDescription_;
  QtHotKeyRecorder* recorder_;
  QComboBox* saveFolder_;
  QLabel* saveFolderDescription_;
};

}  // namespace qel::app
