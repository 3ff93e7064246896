#pragma once

#include <memory>

#include "app/plug/feature.h"
#include "app/plug/feature_context.h"
#include "app/settings/link_settings_model.h"
#include "app/settings/settings_opener.h"

namespace qel::app {

// The run's settings pages, the window's model over them, and the settings
// window's opener where there is a tray and a window for it. The page of
// other hosts follows the kit's events.
class SettingsFeature final : public Feature {
 public:
  explicit SettingsFeature(const FeatureContext& context);
  void addCommands(MenuCommands& commands) override;
  std::vector<std::shared_ptr<HostEvents>> listeners() override { return {model_->models().peers}; }
  void stop() override;

 private:
  std::shared_ptr<LinkSettingsModel> model_;
  std::shared_ptr<SettingsOpener> opener_;
};

std::shared_ptr<Feature> makeSettingsFeature(const FeatureContext& context);

}  // namespace qel::app
