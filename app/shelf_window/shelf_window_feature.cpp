#include "app/shelf_window/shelf_window_feature.h"

#include "app/shelf_window/status_item_drop.h"
#include "app/tray/tray_controller.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/weak_call.h"

namespace qel::app {

std::shared_ptr<Feature> makeShelfWindowFeature(const FeatureContext& context) {
  return std::make_shared<ShelfWindowFeature>(context);
}

ShelfWindowFeature::ShelfWindowFeature(const FeatureContext& context) {
  if (context.environment)
    promisedFiles_ = std::make_shared<PromisedFiles>(context.environment->paths().privateTemporary());
  if (!context.hasTray()) return;
  rows_ = context.registry->find<ShelfRows>();
  if (!rows_) return;
  makeRequests(context);
  if (context.views.shelfWindow) makePanelHost(context);
}

void ShelfWindowFeature::makeRequests(const FeatureContext& context) {
  // An item window saves through the clipboard window's model, which says
  // so in its status line.
  details_ = ShelfDetailWindows::make({rows_,
                                       [panel = context.later<ShelfPanelHost>()] {
                                         auto host = panel();
                                         return host ? host->model() : nullptr;
                                       },
                                       context.queues.main,
                                       tavrin::AsioQueue::make(context.queues.pool, "tavrin.shelf.detail"),
                                       context.desktop.beep, context.views.detailWindow});
  ShelfPanelRequests::Services services;
  services.main = context.queues.main;
  services.shelf = context.kit->shelfAccess();
  services.defaults = context.defaults;
  services.fileDialog = context.desktop.fileDialog;
  services.alerts = context.alerts;
  services.detailWindows = details_;
  // The save dialog sits on the clipboard window while it shows.
  services.panelWindow = [panel = context.later<ShelfPanelHost>()] {
    auto host = panel();
    return host && host->window() ? host->window()->windowNumber() : uint64_t{0};
  };
  requests_ = ShelfPanelRequests::make(std::move(services));
}

void ShelfWindowFeature::makePanelHost(const FeatureContext& context) {
  ShelfPanelHost::Services services;
  services.main = context.queues.main;
  auto& panel = services.panel;
  panel.main = context.queues.main;
  panel.fileQueue = tavrin::AsioQueue::make(context.queues.pool, ShelfRows::fileQueueLabel);
  panel.clock = std::make_shared<tavrin::SystemClock>();
  panel.rows = rows_;
  panel.pasteboard = context.desktop.pasteboard;
  panel.reader = context.desktop.clipboardReader;
  panel.readQueue = context.queues.clipboardImage;
  panel.beep = context.desktop.beep;
  panel.settings = context.defaults;
  panel.workspace = context.workspace();
  panel.alerts = context.alerts;
  requests_->answer(panel.shell);
  services.shelf = context.kit->shelfAccess();
  services.workspace = context.workspace();
  services.poster = context.environment ? context.environment->eventPoster() : nullptr;
  services.defaults = context.defaults;
  services.makeWindow = context.views.shelfWindow;
  PromisedFileLoader promised;
  if (promisedFiles_)
    promised = [files = promisedFiles_, clock = std::make_shared<tavrin::SystemClock>()](const DroppedItem& item) {
      return files->receive(item, clock->now());
    };
  services.actions = [shelf = services.shelf, beep = context.desktop.beep,
                      promised](const std::shared_ptr<ShelfPanelModel>& model) {
    return ShelfPanelActions::over(model, shelf, beep, promised);
  };
  const auto tray = context.later<TrayController>();
  services.statusText = [tray] {
    auto held = tray();
    return held ? held->statusText() : std::string();
  };
  services.iconGeometry = [icon = std::weak_ptr<platform::TrayIcon>(context.desktop.tray)] {
    auto held = icon.lock();
    return held ? held->geometry() : std::nullopt;
  };
  services.installMainMenu = [tray](uint64_t window) {
    if (auto held = tray()) held->installMainMenu(window);
  };
  // The footer's menu button opens the tray's menu.
  services.showMenu = [tray] {
    if (auto held = tray()) held->popUpMenu();
  };
  services.filesArrived = [kit =
                               std::weak_ptr<api::HostKit>(context.kit)](const std::vector<tavrin::ShelfItem>& items) {
    if (auto held = kit.lock()) held->filesAdded(items);
  };
  services.beep = context.desktop.beep;
  panelHost_ = ShelfPanelHost::make(std::move(services));
  context.registry->provide(panelHost_);
  context.registry->provide(panelHost_->model());
  StatusItemDrop drop;
  drop.onFiles = [model =
                      std::weak_ptr<ShelfPanelModel>(panelHost_->model())](std::vector<std::filesystem::path> files) {
    if (auto held = model.lock()) held->addPaths(std::move(files));
  };
  drop.onArrive = tavrin::weakly(panelHost_, &ShelfPanelHost::dragArrived);
  drop.promised = std::move(promised);
  acceptDrops_ = [icon = std::weak_ptr<platform::TrayIcon>(context.desktop.tray), drops = drop.handlers()] {
    if (auto held = icon.lock()) held->acceptDrops(drops);
  };
}

std::vector<LaunchStep> ShelfWindowFeature::launchSteps() {
  std::vector<LaunchStep> steps;
  // What the last run received from drops goes before anything is dropped.
  if (promisedFiles_)
    steps.push_back({LaunchStepId::emptyDropFolder, [files = promisedFiles_] { files->emptyFolder(); }});
  if (acceptDrops_) steps.push_back({LaunchStepId::acceptDrops, acceptDrops_});
  return steps;
}

void ShelfWindowFeature::addCommands(MenuCommands& commands) {
  if (!panelHost_) return;
  commands.handle(MenuCommand::openPanel, tavrin::weakly(panelHost_, &ShelfPanelHost::openPanel));
  commands.handle(MenuCommand::togglePin, tavrin::weakly(panelHost_, &ShelfPanelHost::togglePinFromMenu));
}

void ShelfWindowFeature::stop() {
  if (details_) details_->closeAll();
}

}  // namespace qel::app
