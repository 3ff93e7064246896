#include "app/links/links_feature.h"

#include "app/shelf_window/shelf_panel_host.h"
#include "core/log.h"

namespace qel::app {

std::shared_ptr<Feature> makeLinksFeature(const FeatureContext& context) {
  // Links are opened from the desktop, into the tray application.
  auto rows = context.registry->find<ShelfRows>();
  if (!rows || !context.hasTray()) return nullptr;
  return std::make_shared<LinksFeature>(context, std::move(rows));
}

LinksFeature::LinksFeature(const FeatureContext& context, std::shared_ptr<ShelfRows> rows)
    : instance_(context.desktop.instance),
      own_(context.links),
      handler_(context.desktop.linkHandler),
      worker_(context.queues.worker) {
  copier_ = std::make_shared<ItemCopier>(std::move(rows));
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
  std::vector<LaunchStep> steps{{LaunchStepId::answerLaunches, [links = links_, instance = instance_, own = own_] {
                                   if (instance) links->listen(*instance);
                                   links->open(own);
                                 }}};
  // The desktop's tools are slow and may hang: off the main queue.
  if (auto handler = handler_)
    steps.push_back({LaunchStepId::registerLinkHandler, [handler, worker = worker_] {
                       worker->post([handler] { tavrin::Log::info("links: " + handler->ensure()); });
                     }});
  return steps;
}

}  // namespace qel::app
