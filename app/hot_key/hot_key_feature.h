#pragma once

#include <memory>

#include "app/hot_key/shelf_hot_key.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The clipboard window's hot key, where the desktop has one: a press opens
// the window at the pointer, once it has a host; the saved combination is
// registered at launch.
class HotKeyFeature final : public Feature {
 public:
  explicit HotKeyFeature(const FeatureContext& context);
  std::vector<LaunchStep> launchSteps() override;

 private:
  std::shared_ptr<ShelfHotKey> hotKey_;
  std::shared_ptr<platform::Defaults> defaults_;
};

std::shared_ptr<Feature> makeHotKeyFeature(const FeatureContext& context);

}  // namespace qel::app
