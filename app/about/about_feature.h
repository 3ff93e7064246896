#pragma once

#include <memory>
#include <string>

#include "app/alert/modeless_alert.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The application's name and version, in a question of one answer: what
// the menu bar's "Tavrin Veru について" shows. Never two at once; Escape
// answers it. Without the windows' questions, nothing shows.
class AboutFeature final : public Feature {
 public:
  explicit AboutFeature(const FeatureContext& context);
  void addCommands(MenuCommands& commands) override;

  // What the question says for a version (empty: a development build).
  static AlertContent content(const std::string& version);
  // Shows the question, or brings the open one forward.
  static void show(ModelessAlerts& alerts, const std::string& version);

 private:
  std::weak_ptr<ModelessAlerts> alerts_;
  std::string version_;
};

std::shared_ptr<Feature> makeAboutFeature(const FeatureContext& context);

}  // namespace qel::app
