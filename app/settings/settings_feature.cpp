#include "app/settings/settings_feature.h"

#include "app/connect/connect_controller.h"
#include "app/guide/first_run_guide.h"
#include "app/guide/guide_feature.h"
#include "core/weak_call.h"

namespace qel::app {

std::shared_ptr<Feature> makeSettingsFeature(const FeatureContext& context) {
  return std::make_shared<SettingsFeature>(context);
}

SettingsFeature::SettingsFeature(const FeatureContext& context) {
  // Its owner's closures keep their defaults until the settings are
  // applied: the window shows the placeholder state.
  model_ = LinkSettingsModel::make(context.queues.main, context.defaults);
  context.registry->provide(model_);
  const auto& kit = context.views.settingsWindow;
  if (context.hasTray() && kit.makeWindow) {
    HotKeyRecorder::Services keys{context.desktop.keyMonitor,
                                  context.environment ? context.environment->keyLayout() : nullptr,
                                  context.desktop.beep};
    SettingsBuildFacts build{context.run->canUpdate(), context.version};
    opener_ = SettingsOpener::make({model_, context.defaults,
                                    [make = kit.makeWindow, model = model_, main = context.queues.main, build, keys] {
                                      return make(model, main, build, keys);
                                    },
                                    kit.optionHeld});
    context.registry->provide(opener_);
  }
  SettingsApplier::Services services;
  services.main = context.queues.main;
  services.defaults = context.defaults;
  services.shelf = context.kit->shelfAccess();
  services.peers = context.kit->peerShelves();
  services.pairing = context.kit->pairing();
  services.status = context.kit->hostStatus();
  services.hotKey = context.registry->find<ShelfHotKey>();
  services.alerts = context.alerts;
  services.loginItem = context.desktop.loginItem;
  services.fileDialog = context.desktop.fileDialog;
  services.settingsWindow = [opener = std::weak_ptr<SettingsOpener>(opener_)] {
    auto held = opener.lock();
    return held ? held->windowNumber() : uint64_t{0};
  };
  services.regenerate = [connect = context.later<ConnectController>()] {
    if (auto held = connect()) held->regenerate();
  };
  const auto guide = context.later<GuideFeature>();
  services.openScreenSettings = [guide] {
    if (auto held = guide()) held->askScreen();
  };
  services.openAccessibilitySettings = [guide] {
    if (auto held = guide()) held->askInput();
  };
  // Without a window for the guide there is none.
  services.openGuide = [firstRun = context.later<FirstRunGuide>()] {
    if (auto held = firstRun()) held->open(false);
  };
  applier_ = SettingsApplier::make(std::move(services));
  applier_->buildSettings(model_);
  context.registry->provide(applier_);
}

void SettingsFeature::addCommands(MenuCommands& commands) {
  if (opener_) commands.handle(MenuCommand::openSettings, tavrin::weakly(opener_, &SettingsOpener::open));
}

void SettingsFeature::stop() {
  if (opener_) opener_->keepFrame();
}

}  // namespace qel::app
