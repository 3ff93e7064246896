#include "host/app_delegate.h"

#include "core/log.h"
#include "core/weak_call.h"
#include "hostkit/api/host_status.h"
#include "hostkit/api/pairing.h"
#include "hostkit/api/settings_catalogue.h"

namespace qel::app {

using tavrin::Log;

AppDelegate::AppDelegate(Services services) : services_(std::move(services)), steps_(launchOrder()) {}

std::shared_ptr<AppDelegate> AppDelegate::make(Services services) {
  auto delegate = std::shared_ptr<AppDelegate>(new AppDelegate(std::move(services)));
  delegate->services_.kit->addObserver(delegate);
  return delegate;
}

std::span<const LaunchStepId> AppDelegate::launchOrder() {
  using enum LaunchStepId;
  // The order matters: the token is judged before anyone asks for it, a
  // mute or a block an earlier run left is given back first, the settings
  // have their defaults before the server can read them, the server stands
  // before the other hosts are reached and before anything is handed to
  // it, and the watchers report to a server that exists.
  static constexpr LaunchStepId order[] = {
      emptyDropFolder,          // the clipboard window's drops, before any
      rememberSavedToken,       // delegate
      startUpdater,             // delegate
      relabelSavedSecret,       // delegate, for the kit's token
      giveMacSoundBack,         // delegate, for the kit's sound
      giveBackInput,            // curtain
      registerSettingDefaults,  // delegate
      applyMute,                // kit settings
      startArrivalNotices,      // arrival notices
      makeHotKey,               // hot key
      buildMenu,                // tray
      acceptDrops,              // tray icon drops, right after the menu
      checkProblem,             // tray
      startProblemTimer,        // tray
      updateIcon,               // tray
      startServer,              // delegate
      startPeerLinks,           // delegate
      startWidgetFeed,          // widget feed, once the shelf's listeners stand
      startFileNotices,         // delegate, for the kit's shelf connections
      applyShelfSettings,       // kit settings
      watchLockState,           // delegate
      watchDisplays,            // delegate
      applyKeepAwake,           // delegate
      answerLaunches,           // links, once everything they copy with stands
      registerLinkHandler,      // the desktop's handler of copy links, once they are answered
      openGuideIfFirstRun,      // first-run guide, once everything it shows stands
  };
  return order;
}

std::vector<LaunchStep> AppDelegate::launchSteps() {
  using Id = LaunchStepId;
  auto& kit = *services_.kit;
  return {
      {Id::rememberSavedToken, [this] { rememberSavedToken(); }},
      {Id::startUpdater, [this] { startUpdater(); }},
      {Id::relabelSavedSecret, [&kit] { kit.relabelSavedSecret(); }},
      // A mute an earlier run left after its device went is undone before
      // the server starts.
      {Id::giveMacSoundBack, [&kit] { kit.giveMacSoundBack(); }},
      {Id::registerSettingDefaults, [this] { registerSettingDefaults(); }},
      {Id::startServer, [this] { startServer(); }},
      // Peers reach our shelf through the server, so it stands before we
      // reach theirs.
      {Id::startPeerLinks, [&kit] { kit.startPeerLinks(); }},
      {Id::startFileNotices, [&kit] { kit.startFileNotices(); }},
      {Id::watchLockState, [this] { watchLockState(); }},
      {Id::watchDisplays, [this] { watchDisplays(); }},
      {Id::applyKeepAwake, [this] { followKeepAwake(); }},
  };
}

void AppDelegate::contribute(std::vector<LaunchStep> steps) { steps_.add(std::move(steps)); }

std::vector<std::string> AppDelegate::launch(std::function<void(const std::string& link)> ready) {
  ready_ = std::move(ready);
  steps_.add(launchSteps());
  return steps_.run();
}

std::shared_ptr<platform::Defaults> AppDelegate::defaults() const {
  return services_.environment ? services_.environment->defaults() : nullptr;
}

void AppDelegate::rememberSavedToken() { hadSavedToken_ = services_.kit->hostStatus()->hasSavedToken(); }

void AppDelegate::startUpdater() {
  auto& updater = *services_.updater;
  // The tray's icon and update item follow it once they exist.
  updaterHeard_ = updater.listen([weak = weak_from_this()] {
    auto delegate = weak.lock();
    if (delegate) delegate->updateListeners_.tell(delegate->services_.updater->updateFound());
  });
  updater.start();
}

void AppDelegate::registerSettingDefaults() {
  auto settings = defaults();
  settings::curtainAllowed.registerDefault(settings.get());
  settings::wakeAllowed.registerDefault(settings.get());
}

void AppDelegate::followKeepAwake() {
  applyKeepAwake();
  keepAwakeFollowing_ = settings::keepAwake.follow(defaults(), services_.main, [weak = weak_from_this()](bool) {
    if (auto delegate = weak.lock()) delegate->applyKeepAwake();
  });
}

void AppDelegate::startServer() { services_.kit->start(std::move(ready_)); }

void AppDelegate::watchLockState() {
  auto& kit = services_.kit;
  if (const auto& lock = services_.desktop.lockState) {
    lock->watch([weak = std::weak_ptr<api::HostKit>(kit)](bool locked) {
      if (auto held = weak.lock()) held->setLocked(locked);
    });
    kit->setLocked(lock->locked());
  }
  kit->watchInputSource();
}

void AppDelegate::watchDisplays() {
  const auto& watchScreens = services_.desktop.watchScreens;
  if (!watchScreens) return;
  auto current = [weak = std::weak_ptr<api::HostKit>(services_.kit)] {
    auto kit = weak.lock();
    return kit ? DisplaySignatureWatch::signature(
                     kit->hostStatus()->hostInfo().displays.value_or(std::vector<tavrin::DisplayInfo>{}))
               : DisplaySignatureWatch::Signature{};
  };
  displays_ = DisplaySignatureWatch::make(services_.main, std::move(current),
                                          [weak = std::weak_ptr<api::HostKit>(services_.kit)] {
                                            if (auto kit = weak.lock()) kit->displaysChanged();
                                          });
  watchScreens(tavrin::weakly(displays_, &DisplaySignatureWatch::notified));
}

void AppDelegate::applyKeepAwake() {
  const auto& power = services_.desktop.power;
  if (!power || stopped_) return;
  const bool keepAwake = settings::keepAwake.read(defaults().get());
  if (keepAwake && awakeAssertion_ == 0) {
    awakeAssertion_ = power->create(platform::PowerAssertionKind::preventUserIdleSystemSleep, keepAwakeAssertion);
  } else if (!keepAwake && awakeAssertion_ != 0) {
    power->release(awakeAssertion_);
    awakeAssertion_ = 0;
  }
}

void AppDelegate::statusChanged(const ServerStatus& status) {
  status_ = status;
  const auto& power = services_.desktop.power;
  if (!power || stopped_) return;
  const bool connected = isConnected();
  if (connected && sleepAssertion_ == 0) {
    sleepAssertion_ = power->create(platform::PowerAssertionKind::preventUserIdleDisplaySleep, connectedAssertion);
  } else if (!connected && sleepAssertion_ != 0) {
    power->release(sleepAssertion_);
    sleepAssertion_ = 0;
  }
}

void AppDelegate::stop() {
  if (stopped_) return;
  stopped_ = true;
  // Before the kit stops the server.
  services_.kit->stopPeerLinks();
  displays_.reset();
  if (const auto& power = services_.desktop.power) {
    for (auto* id : {&sleepAssertion_, &awakeAssertion_}) {
      if (*id == 0) continue;
      power->release(*id);
      *id = 0;
    }
  }
}

bool AppDelegate::isConnected() const { return std::holds_alternative<ServerStatus::Connected>(status_.value); }

std::optional<std::string> AppDelegate::connectionString() const {
  const auto address = services_.kit->hostStatus()->tailscaleAddress();
  if (!address) return std::nullopt;
  return services_.kit->pairing()->connectionLink(*address);
}

std::function<std::optional<std::string>()> AppDelegate::connectionStringCallback(
    const std::shared_ptr<AppDelegate>& delegate) {
  return tavrin::weaklyOr(delegate, std::optional<std::string>(), &AppDelegate::connectionString);
}

std::function<bool()> AppDelegate::isConnectedCallback(const std::shared_ptr<AppDelegate>& delegate) {
  return tavrin::weaklyOr(delegate, false, &AppDelegate::isConnected);
}

}  // namespace qel::app
