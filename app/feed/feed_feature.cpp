#include "app/feed/feed_feature.h"

#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/widget_snapshot.h"

namespace qel::app {

std::shared_ptr<Feature> makeFeedFeature(const FeatureContext& context) {
  auto rows = context.registry->find<ShelfRows>();
  if (!context.environment || !rows) return nullptr;
  return std::make_shared<FeedFeature>(context, std::move(rows));
}

// The writer, on its own queue.
FeedFeature::FeedFeature(const FeatureContext& context, std::shared_ptr<ShelfRows> rows) {
  const auto& queues = context.queues;
  auto& environment = *context.environment;
  feed_ = WidgetFeed::make({tavrin::AsioQueue::make(queues.pool, WidgetFeed::queueLabel), queues.main,
                            std::make_shared<tavrin::SystemClock>(), rows, environment.imageCodec(),
                            environment.widgetCenter(),
                            environment.paths().groupContainer(std::string(tavrin::WidgetSnapshot::groupID))});
  controller_ = std::make_shared<FeedController>(rows, feed_);
  context.registry->provide(feed_);
}

std::vector<LaunchStep> FeedFeature::launchSteps() {
  return {{LaunchStepId::startWidgetFeed, [controller = controller_] { controller->start(); }}};
}

}  // namespace qel::app
