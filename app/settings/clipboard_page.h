#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/alert/modeless_alert.h"
#include "app/hot_key/shelf_hot_key.h"
#include "app/hot_key/shelf_hot_key_choice.h"
#include "app/settings/hot_key_recorder.h"
#include "app/settings/save_folder_choice.h"
#include "app/settings/settings_page_model.h"
#include "hostkit/api/shelf_access.h"
#include "platform/defaults.h"
#include "platform/file_dialog.h"

namespace qel::app {

struct ClipboardPageState {
  bool shelfKeepsNothing = false;
  // None: the Downloads folder.
  std::optional<std::filesystem::path> saveFolder;
  bool asksEachTime = false;
  bool notify = true;
  ShelfHotKeyChoice hotKey = ShelfHotKeyChoice::defaultChoice();
  // The last registration of the hot key was refused.
  bool hotKeyTaken = false;
  bool operator==(const ClipboardPageState&) const = default;
};

// The clipboard settings page's model (its fixed texts are
// clipboard_page_texts.h): what the shelf keeps, the arrival notices, the
// global hot key and its recorder, the save folder and its picker. Each
// stored setting is written through its catalogue entry and nothing else,
// as the shelf, the notices and the hot key follow their keys. Main queue
// only (see SettingsPageModel); every closure it gives out holds it weakly.
class ClipboardPage final : public SettingsPageModel<ClipboardPage, ClipboardPageState> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    // May be null: every setting then reads as when absent.
    std::shared_ptr<platform::Defaults> defaults;
    // None: nothing is counted or cleared, and the save folder's picker
    // starts nowhere in particular.
    std::shared_ptr<api::ShelfAccess> shelf;
    // None where the desktop has no global hot key.
    std::shared_ptr<ShelfHotKey> hotKey;
    // Where the shelf question is asked; none: it is never asked (the
    // copies are kept).
    std::shared_ptr<ModelessAlerts> alerts;
    // Where the save folder is picked; none: the picker never opens.
    std::shared_ptr<platform::FileDialog> fileDialog;
    // The settings window's number while it is shown (the picker is modal
    // on it), else 0; empty: 0.
    std::function<uint64_t()> settingsWindow;
  };

  // The clear question's identifier.
  static constexpr const char* clearQuestionID = "clearMacCopies";
  // The question asked, once nothing is to be kept, of the `count` copies
  // already kept.
  static AlertContent keepNothingQuestion(size_t count);

  static std::shared_ptr<ClipboardPage> make(Services services);

  // Turning keeping-nothing on asks whether the unpinned copies there now
  // go too.
  SettingBinding<bool> keepsNothing() { return binding(&State::shelfKeepsNothing, &ClipboardPage::setKeepsNothing); }
  SettingBinding<bool> notify() { return binding(&State::notify, &ClipboardPage::setNotify); }

  // True: the global hot key is taken away while a new one is recorded;
  // false: the current one is registered again.
  void pauseHotKey(bool pause);
  // Writes the hot key's setting, then reads the page again at once.
  void recordHotKey(const ShelfHotKeyChoice& choice);
  // The page's recorder, showing the hot key in effect.
  std::shared_ptr<HotKeyRecorder> recorder(HotKeyRecorder::Services keys);

  // The save-folder picker's entry, and what a pick does.
  SaveFolderChoice saveFolderChoice() const;
  SaveFolderActions saveFolderActions();
  // Lets the user pick the save folder; every ending reads the page again.
  void chooseSaveFolder();

  using State = ClipboardPageState;
  State read() const;

 private:
  explicit ClipboardPage(Services services);
  void setKeepsNothing(bool keepsNothing);
  void setNotify(bool on);
  void setAsksEachTime(bool asks);
  void setSaveFolder(const std::optional<std::filesystem::path>& folder);

  Services services_;
};

}  // namespace qel::app
