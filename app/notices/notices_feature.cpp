#include "app/notices/notices_feature.h"

#include "app/links/item_copier.h"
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
  // A notice's copy goes on to the device too, as a copy link's does.
  notices_ =
      ArrivalNotice::make({context.queues.main, context.queues.worker, context.defaults, context.desktop.notifier,
                           context.kit->shelfAccess(), context.workspace(), std::move(thumbnails),
                           [copier = context.later<ItemCopier>()](const std::string& id) {
                             if (auto held = copier()) held->copy(id, true);
                           },
                           [panel = context.later<ShelfPanelHost>()] {
                             if (auto host = panel()) host->openPanel();
                           },
                           context.alerts, context.queues.opener});
  context.registry->provide(notices_);
}

std::vector<LaunchStep> NoticesFeature::launchSteps() {
  return {{LaunchStepId::startArrivalNotices, [notices = notices_] { notices->start(); }}};
}

}  // namespace qel::app
