#pragma once

#include <memory>

#include "app/feed/feed_controller.h"
#include "app/feed/widget_feed.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The desktop widget's feed: its writer follows every shelf change, the
// first write at launch; tray and headless alike, where the environment
// names its folder.
class FeedFeature final : public Feature {
 public:
  explicit FeedFeature(const FeatureContext& context);
  std::vector<LaunchStep> launchSteps() override;
  std::vector<std::shared_ptr<HostEvents>> listeners() override { return {controller_}; }

 private:
  std::shared_ptr<WidgetFeed> feed_;
  std::shared_ptr<FeedController> controller_;
};

std::shared_ptr<Feature> makeFeedFeature(const FeatureContext& context);

}  // namespace qel::app
