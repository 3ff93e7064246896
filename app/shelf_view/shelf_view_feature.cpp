#include "app/shelf_view/shelf_view_feature.h"

#include "core/asio_queue.h"
#include "core/clock.h"

namespace qel::app {

std::shared_ptr<Feature> makeShelfViewFeature(const FeatureContext& context) {
  return std::make_shared<ShelfViewFeature>(context);
}

ShelfViewFeature::ShelfViewFeature(const FeatureContext& context) {
  ShelfRows::Services services;
  services.main = context.queues.main;
  services.thumbQueue = tavrin::AsioQueue::make(context.queues.pool, ShelfRows::thumbQueueLabel);
  services.fileQueue = tavrin::AsioQueue::make(context.queues.pool, ShelfRows::fileQueueLabel);
  services.pictureQueue = tavrin::AsioQueue::make(context.queues.pool, ShelfRows::pictureQueueLabel);
  services.clock = std::make_shared<tavrin::SystemClock>();
  services.shelf = context.kit->shelfAccess();
  services.peers = context.kit->peerShelves();
  // Headless there is no desktop: concealed copies do nothing, failures
  // are silent.
  services.pasteboard = context.desktop.pasteboard;
  services.beep = context.desktop.beep;
  services.codec = context.environment ? context.environment->imageCodec() : nullptr;
  rows_ = ShelfRows::make(std::move(services));
  context.registry->provide(rows_);
}

}  // namespace qel::app
