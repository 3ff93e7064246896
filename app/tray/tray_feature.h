#pragma once

#include <memory>

#include "app/links/desktop_link.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"
#include "app/tray/tray_controller.h"

namespace qel::app {

// The tray: its icon and menu over the shared shelf rows, the
// problem checks and the update's mark; the menu's own commands (the
// product's web page where the build names one, the update check). Only
// where the desktop has a tray and the application a view for it.
class TrayFeature final : public Feature {
 public:
  explicit TrayFeature(const FeatureContext& context);
  std::vector<LaunchStep> launchSteps() override;
  void addCommands(MenuCommands& commands) override;
  std::vector<std::shared_ptr<HostEvents>> listeners() override { return {tray_}; }
  void stop() override { tray_->stop(); }

 private:
  std::shared_ptr<TrayController> tray_;
  std::shared_ptr<AppRun::UpdateListener> updates_;
  std::shared_ptr<DesktopLink> site_;
};

std::shared_ptr<Feature> makeTrayFeature(const FeatureContext& context);

}  // namespace qel::app
