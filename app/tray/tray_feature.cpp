#include "app/tray/tray_feature.h"

#include "app/guide/guide_feature.h"
#include "app/settings/link_settings_texts.h"
#include "app/shelf_window/shelf_menu_rows.h"
#include "core/clock.h"
#include "core/weak_call.h"

namespace qel::app {

std::shared_ptr<Feature> makeTrayFeature(const FeatureContext& context) {
  if (!context.hasTray()) return nullptr;
  return std::make_shared<TrayFeature>(context);
}

TrayFeature::TrayFeature(const FeatureContext& context)
    : workspace_(context.workspace()), alerts_(context.alerts), version_(context.version) {
  const auto& views = context.views.tray;
  TrayController::Services services;
  services.main = context.queues.main;
  services.host = context.kit->hostStatus();
  services.shelf = context.kit->shelfAccess();
  // The menu's file rows keep their symbol: a MIME type's icon is the view's to draw.
  const auto model = context.registry->find<ShelfPanelModel>();
  services.menu.shelf = std::make_shared<ShelfMenuRows>(
      model, ShelfMenuRows::Pictures{[model = std::weak_ptr(model)](const ShelfRow& row) {
                                       if (auto held = model.lock()) held->wantThumb(row);
                                     },
                                     {}});
  services.menu.shelfAccess = services.shelf;
  services.menu.pictureSize = views.pictureSize;
  services.menu.measure = views.measure;
  services.menu.measureSmall = views.measureSmall;
  services.menu.beep = context.desktop.beep;
  services.menu.clock = std::make_shared<tavrin::SystemClock>();
  services.menu.canUpdate = context.run->canUpdate();
  services.makeView = views.makeView;
  services.defaults = context.defaults;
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
  context.run->followUpdates(tavrin::weakly(tray_, &TrayController::updateChanged));
}

std::vector<LaunchStep> TrayFeature::launchSteps() {
  auto step = [weak = std::weak_ptr<TrayController>(tray_)](void (TrayController::*method)()) {
    return [weak, method] {
      if (auto tray = weak.lock()) (tray.get()->*method)();
    };
  };
  return {{"buildMenu", step(&TrayController::buildMenu)},
          {"checkProblem", step(&TrayController::checkProblem)},
          {"startProblemTimer", step(&TrayController::startProblemTimer)},
          {"updateIcon", step(&TrayController::updateIcon)}};
}

void TrayFeature::addCommands(MenuCommands& commands) {
  // No updater in this build: the check only brings the application forward.
  commands.handle("checkForUpdates", [] {});
  commands.handle("openSite", [workspace = workspace_] {
    if (workspace) workspace->open(siteAddress);
  });
  // The application's name and version, in a question of one answer.
  commands.handle("orderFrontStandardAboutPanel",
                  [alerts = std::weak_ptr<ModelessAlerts>(alerts_), version = version_] {
                    auto held = alerts.lock();
                    if (!held) return;
                    AlertContent about;
                    about.message = "Tavrin Veru";
                    about.informative = LinkSettingsTexts::version(version);
                    about.buttons = {{"OK"}};
                    ModelessAlerts::Options options;
                    options.id = "about";
                    options.escape = ModelessAlerts::firstButton;
                    held->show(std::move(about), options, [](int) {});
                  });
}

}  // namespace qel::app
