#include "app/tray/tray_feature.h"

#include "app/guide/guide_feature.h"
#include "app/links/desktop_link.h"
#include "app/shelf_view/shelf_menu_rows.h"
#include "app/tray/site_address.h"
#include "core/clock.h"
#include "core/weak_call.h"

namespace qel::app {

std::shared_ptr<Feature> makeTrayFeature(const FeatureContext& context) {
  if (!context.hasTray()) return nullptr;
  return std::make_shared<TrayFeature>(context);
}

TrayFeature::TrayFeature(const FeatureContext& context)
    : site_(DesktopLink::make({context.queues.main, context.queues.opener, context.workspace(), context.alerts})) {
  const auto& views = context.views.tray;
  TrayController::Services services;
  services.main = context.queues.main;
  services.host = context.kit->hostStatus();
  services.shelf = context.kit->shelfAccess();
  // The menu's file rows keep their symbol: a MIME type's icon is the view's to draw.
  services.menu.shelf = std::make_shared<ShelfMenuRows>(context.registry->find<ShelfRows>());
  services.menu.pictureSize = views.pictureSize;
  services.menu.measure = views.measure;
  services.menu.measureSmall = views.measureSmall;
  services.menu.beep = context.desktop.beep;
  services.menu.clock = std::make_shared<tavrin::SystemClock>();
  services.menu.canUpdate = context.run->canUpdate();
  services.menu.site = !builtSiteAddress().empty();
  services.makeView = views.makeView;
  services.quit = context.quit;
  services.port = context.port;
  services.commands = context.commands;
  services.fixProblem = [guide = context.later<GuideFeature>()](TrayProblem problem) {
    auto held = guide();
    if (!held) return;
    if (problem == TrayProblem::screen) held->askScreen();
    if (problem == TrayProblem::input) held->askInput();
  };
  tray_ = TrayController::make(std::move(services));
  context.registry->provide(tray_);
  updates_ = context.run->listenUpdates(tavrin::weakly(tray_, &TrayController::updateChanged));
}

std::vector<LaunchStep> TrayFeature::launchSteps() {
  auto step = [weak = std::weak_ptr<TrayController>(tray_)](void (TrayController::*method)()) {
    return [weak, method] {
      if (auto tray = weak.lock()) (tray.get()->*method)();
    };
  };
  return {{LaunchStepId::buildMenu, step(&TrayController::buildMenu)},
          {LaunchStepId::checkProblem, step(&TrayController::checkProblem)},
          {LaunchStepId::startProblemTimer, step(&TrayController::startProblemTimer)},
          {LaunchStepId::updateIcon, step(&TrayController::updateIcon)}};
}

void TrayFeature::addCommands(MenuCommands& commands) {
  // No updater in this build: the check only brings the application forward.
  commands.handle(MenuCommand::checkForUpdates, [] {});
  // A build that names no site has no site item, and no one answers it.
  if (builtSiteAddress().empty()) return;
  commands.handle(MenuCommand::openSite, [site = site_] { site->open(std::string(builtSiteAddress())); });
}

}  // namespace qel::app
