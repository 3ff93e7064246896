#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/alert/modeless_alert.h"
#include "app/plug/app_run.h"
#include "app/plug/app_views.h"
#include "app/plug/feature_registry.h"
#include "app/plug/menu_commands.h"
#include "hostkit/api/host_kit.h"
#include "hostkit/api/host_queues.h"
#include "platform/desktop.h"
#include "platform/environment.h"

namespace qel::app {

class Feature;

// What every app feature is made from: the run's queues, the host kit's
// doors, the desktop's services, the environment, the windows' questions,
// the views the application gives, the launch's facts and the registry
// where the features find one another's services. Given by the app root;
// the same for every feature of the run.
struct FeatureContext {
  HostQueues queues;
  std::shared_ptr<api::HostKit> kit;
  // The desktop session's services; headless, none.
  platform::Desktop desktop;
  // Nothing in tests that run without one.
  std::shared_ptr<platform::Environment> environment;
  std::shared_ptr<platform::Defaults> defaults;
  // Where the windows' questions are asked; none: questions are answered
  // with their second button.
  std::shared_ptr<ModelessAlerts> alerts;
  AppViews views;
  std::shared_ptr<AppRun> run;
  // Ends the application's loop (the tray's quit); the caller stops the
  // host afterwards.
  std::function<void()> quit;
  // The application's version, as the build names it.
  std::string version;
  // The port the host listens on, as the settings name it.
  uint16_t port = 0;
  // The links this launch was started with, opened once it stands.
  std::vector<std::string> links;
  std::shared_ptr<FeatureRegistry> registry = std::make_shared<FeatureRegistry>();
  // The menu's actions as the features answer them, filled once they are
  // all made; the tray reads it.
  std::shared_ptr<MenuCommands> commands = std::make_shared<MenuCommands>();

  // Whether this run has a tray (the desktop's icon and a view for it): the
  // windows opened from its menu are made only with it.
  bool hasTray() const { return desktop.tray && views.tray.makeView; }
  std::shared_ptr<platform::Workspace> workspace() const { return environment ? environment->workspace() : nullptr; }
  // Finds another feature's service when it is needed (made before or
  // after the asking feature); nothing once the run is gone.
  template <class T>
  std::function<std::shared_ptr<T>()> later() const {
    return [registry = std::weak_ptr<FeatureRegistry>(registry)]() -> std::shared_ptr<T> {
      auto held = registry.lock();
      return held ? held->find<T>() : nullptr;
    };
  }
};

// Makes one feature of the run; the app root's list holds one per feature.
using FeatureMaker = std::shared_ptr<Feature> (*)(const FeatureContext& context);

}  // namespace qel::app
