#pragma once

#include <memory>

#include "app/feed/feed_controller.h"
#include "app/feed/widget_feed.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The desktop widget's feed: its writer follows the shared shelf rows
// (ShelfViewFeature's), the first write at launch; tray and headless alike,
// where the environment names its folder.
class FeedFeature final : public Feature {
 public:
  FeedFeature(const FeatureContext& context, std::shared_ptr<ShelfRows> rows);
  std::vector<LaunchStep> launchSteps() override;

 private:
  std::shared_ptr<WidgetFeed> feed_;
  std::shared_ptr<FeedController> controller_;
};

std::shared_ptr<Feature> makeFeedFeature(const FeatureContext& context);

}  // namespace qel::app
