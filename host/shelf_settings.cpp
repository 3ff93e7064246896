#include "host/shelf_settings.h"

#include "hostkit/settings_catalogue.h"

namespace qel::app {

std::shared_ptr<ShelfSettings> ShelfSettings::make(std::shared_ptr<platform::Defaults> defaults,
                                                   std::weak_ptr<api::HostKit> kit) {
  return std::shared_ptr<ShelfSettings>(new ShelfSettings(std::move(defaults), std::move(kit)));
}

std::vector<LaunchStep> ShelfSettings::launchSteps() {
  return {{LaunchStepId::applyShelfSettings, [self = shared_from_this()] {
             self->apply();
             self->follow();
           }}};
}

void ShelfSettings::apply() {
  auto kit = kit_.lock();
  if (!kit) return;
  const auto* defaults = defaults_.get();
  std::optional<std::filesystem::path> folder;
  if (auto text = settings::shelfSaveFolder.read(defaults); text && !text->empty()) folder = std::move(*text);
  kit->setShelfChoices(!settings::shelfKeepsNothingFromThisMac.read(defaults), std::move(folder),
                       settings::shelfAsksEachTime.read(defaults));
}

void ShelfSettings::follow() {
  if (!defaults_ || listening_) return;
  listening_ = defaults_->listen([weak = weak_from_this()](const std::string& key) {
    if (key != settings::shelfKeepsNothingFromThisMac.key && key != settings::shelfSaveFolder.key &&
        key != settings::shelfAsksEachTime.key)
      return;
    if (auto self = weak.lock()) self->apply();
  });
}

}  // namespace qel::app
