#include "app/hot_key/hot_key_feature.h"

#include "app/shelf_window/shelf_panel_host.h"

namespace qel::app {

std::shared_ptr<Feature> makeHotKeyFeature(const FeatureContext& context) {
  if (!context.desktop.hotKey) return nullptr;
  return std::make_shared<HotKeyFeature>(context);
}

HotKeyFeature::HotKeyFeature(const FeatureContext& context) : defaults_(context.defaults) {
  hotKey_ = ShelfHotKey::make(context.queues.main, context.desktop.hotKey, [panel = context.later<ShelfPanelHost>()] {
    if (auto host = panel()) host->openPanelAtPointer();
  });
  context.registry->provide(hotKey_);
}

std::vector<LaunchStep> HotKeyFeature::launchSteps() {
  // Registers the saved choice and follows the setting from then on.
  return {{LaunchStepId::makeHotKey, [hotKey = hotKey_, defaults = defaults_] { hotKey->follow(defaults); }}};
}

}  // namespace qel::app
