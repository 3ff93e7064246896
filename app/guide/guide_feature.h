#pragma once

#include <memory>

#include "app/guide/first_run_guide.h"
#include "app/guide/permission_ask.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The one place that asks for the permissions, and the first-run guide
// where there is a tray and a window for it (opened at launch on a first
// run, and from the menu).
class GuideFeature final : public Feature {
 public:
  explicit GuideFeature(const FeatureContext& context);
  std::vector<LaunchStep> launchSteps() override;
  void addCommands(MenuCommands& commands) override;
  std::vector<std::shared_ptr<HostEvents>> listeners() override;
  // An open guide keeps its page for the next run.
  void stop() override;

  // Whether this machine was in use before the guide ever ran on it (what
  // every ask is given).
  bool askedBefore() const;
  // Asks for the screen's and the input's permission.
  void askScreen() { permissionAsk_->screen(askedBefore()); }
  void askInput() { permissionAsk_->input(askedBefore()); }

 private:
  void makeGuide(const FeatureContext& context);

  std::shared_ptr<platform::Defaults> defaults_;
  std::shared_ptr<AppRun> run_;
  bool hasTray_ = false;
  std::shared_ptr<PermissionAsk> permissionAsk_;
  std::shared_ptr<FirstRunGuide> guide_;
};

std::shared_ptr<Feature> makeGuideFeature(const FeatureContext& context);

}  // namespace qel::app
