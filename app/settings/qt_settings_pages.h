#pragma once

#include <memory>
#include <string>

#include "app/settings/hot_key_recorder.h"
#include "app/settings/link_settings_model.h"
#include "app/settings/local_network_note.h"
#include "app/settings/qt_settings_form.h"
#include "app/settings/settings_window.h"

namespace qel::app {

// What a page is built from.
struct SettingsPageContext {
  std::shared_ptr<LinkSettingsModel> model;
  SettingsBuildFacts build;
  std::shared_ptr<LocalNetworkNote> localNetwork;
  // What the hot-key recorder listens with; an empty monitor records nothing.
  HotKeyRecorder::Services keys;
};

// Fills the form with one page's sections. The view builds a page again
// when its shape changes; in between the form's refreshers follow the
// state.
void buildSettingsPage(LinkSettingsPage page, SettingsForm& form, const SettingsPageContext& context);
// What makes a page's rows (the rows its state lists, the controls its
// state swaps); equal shapes are refreshed in place.
std::string settingsPageShape(LinkSettingsPage page, const LinkSettingsModel& model);

// The clipboard page, in a file of its own.
void buildClipboardPage(SettingsForm& form, const SettingsPageContext& context);

}  // namespace qel::app
