#include "app/settings/settings_opener.h"

#include "core/weak_call.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

void SettingsOpener::open() {
  auto& model = *services_.model;
  model.setShowsTesting(services_.optionHeld && services_.optionHeld());
  model.reload();
  if (!window_) {
    if (!services_.makeWindow) return;
    window_ = services_.makeWindow(tavrin::weakly(this, &SettingsOpener::keepFrame));
    if (!window_) return;
    const auto kept = settings::settingsWindowFrame.read(services_.defaults.get());
    if (!kept || !window_->restoreFrame(*kept)) window_->centre();
  }
  window_->present();
}

void SettingsOpener::keepFrame() {
  if (window_ && services_.defaults) services_.defaults->set(settings::settingsWindowFrame.key, window_->frame());
}

}  // namespace qel::app
