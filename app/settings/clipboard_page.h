#pragma once

#include <functional>
#include <memory>

#include "app/settings/hot_key_recorder.h"
#include "app/settings/link_settings_model.h"
#include "app/settings/save_folder_choice.h"

namespace qel::app {

// What the clipboard settings page's controls do, over the settings model:
// the toggles write through the model's bindings; the recorder and the
// save-folder picker call the model's closures directly and re-read at
// once. Every closure holds the model weakly. Main queue only.
struct ClipboardPage {
  static LinkSettingsModel::Binding<bool> keepsNothing(const std::shared_ptr<LinkSettingsModel>& model);
  static LinkSettingsModel::Binding<bool> notify(const std::shared_ptr<LinkSettingsModel>& model);

  // The recorder's closures: `pause` is the model's hot-key pause; `record`
  // sends the hot-key setting and then re-reads.
  static std::function<void(bool)> pauseHotKey(const std::shared_ptr<LinkSettingsModel>& model);
  static std::function<void(const ShelfHotKeyChoice&)> recordHotKey(const std::shared_ptr<LinkSettingsModel>& model);
  // The recorder of the page, showing the state's hot key.
  static std::shared_ptr<HotKeyRecorder> recorder(const std::shared_ptr<LinkSettingsModel>& model,
                                                  HotKeyRecorder::Services services);

  // The save-folder picker's reading of the state, and what a pick does.
  static SaveFolderChoice saveFolderChoice(const LinkSettingsModel::State& state);
  static SaveFolderActions saveFolderActions(const std::shared_ptr<LinkSettingsModel>& model);
};

}  // namespace qel::app
