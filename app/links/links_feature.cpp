#include "app/links/links_feature.h"

#include "app/notices/arrival_notice.h"
#include "app/shelf_window/shelf_panel_host.h"
#include "core/log.h"

namespace qel::app {

std::shared_ptr<Feature> makeLinksFeature(const FeatureContext& context) {
  auto model = context.registry->find<ShelfPanelModel>();
  if (!model) return nullptr;
  return std::make_shared<LinksFeature>(context, std::move(model));
}

LinksFeature::LinksFeature(const FeatureContext& context, std::shared_ptr<ShelfPanelModel> model)
    : instance_(context.desktop.instance),
      own_(context.links),
      handler_(context.desktop.linkHandler),
      worker_(context.queues.worker) {
  copier_ = std::make_shared<ItemCopier>(context.kit->shelfAccess(), std::move(model));
  // A notice's copy goes on to the device too, as a copy link's does.
  if (auto notices = context.registry->find<ArrivalNotice>())
    notices->copy = [copier = std::weak_ptr<ItemCopier>(copier_)](const std::string& id) {
      if (auto held = copier.lock()) held->copy(id, true);
    };
  // A reopen shows the clipboard window only once it was made in this run.
  const auto panel = context.later<ShelfPanelHost>();
  links_ = LinkOpener::make({context.queues.main, copier_, context.desktop.beep,
                             [panel] {
                               auto host = panel();
                               return host && host->window() != nullptr;
                             },
                             [panel] {
                               if (auto host = panel()) host->openPanel();
                             }});
  context.registry->provide(copier_);
  context.registry->provide(links_);
}

std::vector<LaunchStep> LinksFeature::launchSteps() {
  std::vector<LaunchStep> steps{{"answerLaunches", [links = links_, instance = instance_, own = own_] {
                                   if (instance) links->listen(*instance);
                                   links->open(own);
                                 }}};
  // The desktop's tools are slow and may hang: off the main queue.
  if (auto handler = handler_)
    steps.push_back({"registerLinkHandler", [handler, worker = worker_] {
                       worker->post([handler] { tavrin::Log::info("links: " + handler->ensure()); });
                     }});
  return steps;
}

}  // namespace qel::app
