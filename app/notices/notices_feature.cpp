#include "app/notices/notices_feature.h"

#include "app/shelf_window/shelf_panel_host.h"
#include "core/weak_call.h"

namespace qel::app {

std::shared_ptr<Feature> makeNoticesFeature(const FeatureContext& context) {
  if (!context.desktop.notifier) return nullptr;
  return std::make_shared<NoticesFeature>(context);
}

NoticesFeature::NoticesFeature(const FeatureContext& context) {
  // Thumbnails wait in a folder of this user's own for the server to read.
  std::optional<std::filesystem::path> thumbnails;
  if (context.environment)
    if (auto temporary = context.environment->paths().privateTemporary()) thumbnails = *temporary / "notices";
  notices_ =
      ArrivalNotice::make({context.queues.main, context.queues.worker, context.defaults, context.desktop.notifier,
                           context.kit->shelfAccess(), context.workspace(), std::move(thumbnails)});
  if (auto host = context.registry->find<ShelfPanelHost>())
    notices_->openPanel = tavrin::weakly(host, &ShelfPanelHost::openPanel);
  context.registry->provide(notices_);
}

std::vector<LaunchStep> NoticesFeature::launchSteps() {
  return {{"startArrivalNotices", [notices = notices_] { notices->start(); }}};
}

}  // namespace qel::app
