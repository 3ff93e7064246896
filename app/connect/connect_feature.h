#pragma once

#include <memory>

#include "app/connect/connect_controller.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The pairing window and the new token's question; the window opens from
// the menu's connect item, so only with a tray.
class ConnectFeature final : public Feature {
 public:
  explicit ConnectFeature(const FeatureContext& context);
  void addCommands(MenuCommands& commands) override;

 private:
  bool hasTray_ = false;
  std::shared_ptr<ConnectController> connect_;
};

std::shared_ptr<Feature> makeConnectFeature(const FeatureContext& context);

}  // namespace qel::app
