#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/curtain/curtain.h"
#include "app/plug/app_run.h"
#include "core/queue.h"
#include "host/display_signature_watch.h"
#include "host/host_problems.h"
#include "host/launch_steps.h"
#include "host/link_updater.h"
#include "hostkit/api/host_events.h"
#include "hostkit/api/host_kit.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/desktop.h"
#include "platform/environment.h"

namespace qel::app {

// The composition root's launch: joins the host kit to the settings, the
// watchers, the power assertions and the updater, and runs every launch
// step (its own and those other controllers contribute) in the order of
// launchOrder(), on the main queue. The tray application has a lock state,
// power assertions and screen notifications; the headless host has none of
// them (it holds no assertion and watches only what the kit watches
// itself). It listens to the kit's events for its own part. Callbacks given
// out hold the delegate weakly.
class AppDelegate final : public HostEvents, public AppRun, public std::enable_shared_from_this<AppDelegate> {
 public:
  struct Services {
    std::shared_ptr<api::HostKit> kit;
    std::shared_ptr<platform::Environment> environment;
    tavrin::QueuePtr main;
    // The delegate uses the lock state, the power assertions and the screen
    // notifications; where one is missing its step does nothing.
    platform::Desktop desktop;
    std::shared_ptr<LinkUpdater> updater = std::make_shared<LinkUpdater>();
  };

  // The names of the assertions, as the system shows them.
  static constexpr const char* connectedAssertion = "Tavrin connected";
  static constexpr const char* keepAwakeAssertion = "Tavrin Veru keeps this computer reachable";

  // Made listening to the kit's events.
  static std::shared_ptr<AppDelegate> make(Services services);

  // The launch order: every step of every controller, by name. A window
  // adds its step by contributing it and naming it here at its place.
  static std::span<const LaunchStepId> launchOrder();
  // The steps the delegate contributes itself.
  std::vector<LaunchStep> launchSteps();
  // Another controller's steps; before launch().
  void contribute(std::vector<LaunchStep> steps);

  // Runs every step once, in order. Main queue. `ready` gets the connection
  // link (see HostKit::start). Returns the names of the steps that ran.
  std::vector<std::string> launch(std::function<void(const std::string& link)> ready);
  // Gives back what the run holds (the assertions); the caller stops the
  // kit afterwards. Main queue.
  void stop();

  // What the kit tells the application, for the delegate's own part: the
  // status holds the display awake while a device is connected, and the
  // session's lock request locks the screen.
  void status(const ServerStatus& status) override { statusChanged(status); }
  void lockRequested() override { lockMac(); }
  void statusChanged(const ServerStatus& status);

  // Takes or drops the keep-awake assertion after the setting "keepAwake":
  // at launch, and from then on whenever the key changes. Main queue.
  void applyKeepAwake();

  // Locks this machine's screen now (on the kit's worker queue). Main queue.
  void lockMac() { services_.kit->lockMac(); }

  // Whether a device is connected now. Main queue.
  bool isConnected() const override;
  // The link a new device would use, or nothing (no address or no token).
  std::optional<std::string> connectionString() const;
  bool hadSavedToken() const override { return hadSavedToken_; }

  // The callbacks of the first-run guide and the pasteboard bridge that
  // must answer: nothing and false once the delegate is gone.
  static std::function<std::optional<std::string>()> connectionStringCallback(const std::shared_ptr<AppDelegate>&);
  static std::function<bool()> isConnectedCallback(const std::shared_ptr<AppDelegate>&);

  const std::shared_ptr<LinkUpdater>& updater() const { return services_.updater; }
  // The tray hears that an update was found or went.
  std::shared_ptr<UpdateListener> listenUpdates(UpdateListener listener) override {
    return updateListeners_.listen(std::move(listener));
  }
  bool canUpdate() const override { return services_.updater->canUpdate(); }

  // What stands in the host's way now, for the menu. Main queue.
  HostProblems& problems() { return problems_; }
  // Where the kit could not listen: a problem until it listens.
  void listening(const std::vector<std::string>& problems, bool /*starting*/) override {
    problems_.set("listen", problems);
  }

 private:
  explicit AppDelegate(Services services);

  // The delegate's steps.
  void rememberSavedToken();
  void startUpdater();
  void registerSettingDefaults();
  // "applyKeepAwake": applies the setting now and follows its key.
  void followKeepAwake();
  void startServer();
  void watchLockState();
  void watchDisplays();

  std::shared_ptr<platform::Defaults> defaults() const;

  Services services_;
  LaunchSteps steps_;
  std::function<void(const std::string&)> ready_;
  tavrin::Listeners<bool> updateListeners_;
  std::shared_ptr<std::function<void()>> updaterHeard_;
  bool hadSavedToken_ = false;
  ServerStatus status_;
  uint32_t sleepAssertion_ = 0;
  uint32_t awakeAssertion_ = 0;
  settings::Following keepAwakeFollowing_;
  std::shared_ptr<DisplaySignatureWatch> displays_;
  HostProblems problems_;
  bool stopped_ = false;
};

}  // namespace qel::app
