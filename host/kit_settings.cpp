#include "host/kit_settings.h"

namespace qel::app {

std::shared_ptr<KitSettings> KitSettings::make(tavrin::QueuePtr main, std::shared_ptr<platform::Defaults> defaults,
                                               std::weak_ptr<api::HostKit> kit) {
  auto made = std::shared_ptr<KitSettings>(new KitSettings(std::move(main), std::move(defaults), std::move(kit)));
  made->follow();
  return made;
}

void KitSettings::follow() {
  auto followed = [weak = weak_from_this()](void (KitSettings::*apply)()) {
    return [weak, apply](auto&&...) {
      if (auto self = weak.lock()) (self.get()->*apply)();
    };
  };
  following_ = {
      settings::muteMacWhileSending.follow(defaults_, main_, followed(&KitSettings::applyMute)),
      settings::shelfKeepsNothingFromThisMac.follow(defaults_, main_, followed(&KitSettings::applyShelf)),
      settings::shelfAsksEachTime.follow(defaults_, main_, followed(&KitSettings::applyShelf)),
      settings::shelfSaveFolder.follow(defaults_, main_, followed(&KitSettings::applyShelf)),
  };
}

std::vector<LaunchStep> KitSettings::launchSteps() {
  return {{LaunchStepId::applyMute,
           [self = shared_from_this()] {
             settings::muteMacWhileSending.registerDefault(self->defaults_.get());
             self->applyMute();
           }},
          {LaunchStepId::applyShelfSettings, [self = shared_from_this()] { self->applyShelf(); }}};
}

void KitSettings::applyMute() {
  // Without defaults the capture keeps its own default.
  auto kit = kit_.lock();
  if (!kit || !defaults_) return;
  // Turning it off also gives back an output a departed device left muted.
  kit->setMuteMac(settings::muteMacWhileSending.read(defaults_.get()));
}

void KitSettings::applyShelf() {
  auto kit = kit_.lock();
  if (!kit) return;
  const auto* defaults = defaults_.get();
  std::optional<std::filesystem::path> folder;
  if (auto text = settings::shelfSaveFolder.read(defaults); text && !text->empty()) folder = std::move(*text);
  kit->setShelfChoices(!settings::shelfKeepsNothingFromThisMac.read(defaults), std::move(folder),
                       settings::shelfAsksEachTime.read(defaults));
}

}  // namespace qel::app
