#include "host/app_delegate.h"

#include "core/log.h"
#include "core/weak_call.h"

namespace qel::app {

using tavrin::Log;

std::shared_ptr<AppDelegate> AppDelegate::make(Services services) {
  return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(services)));
}

const std::vector<AppDelegate::Step>& AppDelegate::launchSequence() {
  // The order matters: the token is judged before anyone asks for it, the
  // settings have their defaults before the server can read them, and the
  // watchers report to a server that exists.
  static const std::vector<Step> steps{
      {"rememberSavedToken", &AppDelegate::rememberSavedToken},
      {"startUpdater", &AppDelegate::startUpdater},
      {"giveMacSoundBack", &AppDelegate::giveMacSoundBack},
      {"giveBackInput", &AppDelegate::giveBackInput},
      {"registerSettingDefaults", &AppDelegate::registerSettingDefaults},
      {"applyMute", &AppDelegate::applyMute},
      {"startServer", &AppDelegate::startServer},
      {"startPeerLinks", &AppDelegate::startPeerLinks},
      {"watchLockState", &AppDelegate::watchLockState},
      {"watchDisplays", &AppDelegate::watchDisplays},
      {"applyKeepAwake", &AppDelegate::applyKeepAwake},
  };
  return steps;
}

void AppDelegate::launch(std::function<void(const std::string& link)> ready) {
  ready_ = std::move(ready);
  for (const auto& step : launchSequence()) (this->*step.run)();
}

std::shared_ptr<platform::Defaults> AppDelegate::defaults() const {
  return services_.environment ? services_.environment->defaults() : nullptr;
}

void AppDelegate::rememberSavedToken() { hadSavedToken_ = services_.kit->hasSavedToken(); }

void AppDelegate::startUpdater() {
  auto& updater = *services_.updater;
  // The menu's icon and update item follow it once they exist.
  updater.onChange = [] {};
  updater.start();
}

// A mute an earlier run left after its device went is undone before the
// server starts.
void AppDelegate::giveMacSoundBack() { services_.kit->giveMacSoundBack(); }

void AppDelegate::registerSettingDefaults() {
  if (auto settings = defaults()) settings->registerDefaults({{curtainAllowedKey, true}, {wakeAllowedKey, true}});
}

void AppDelegate::applyMute() {
  auto settings = defaults();
  if (!settings) return;
  settings->registerDefaults({{muteKey, true}});
  services_.kit->setMuteMac(settings->isTrue(muteKey));
}

void AppDelegate::giveBackInput() {
  if (services_.curtain) services_.curtain->giveBackStoppedRun();
}

void AppDelegate::startServer() { services_.kit->start(std::move(ready_)); }

// Peers reach our shelf through the server, so it stands before we reach theirs.
void AppDelegate::startPeerLinks() { services_.kit->startPeerLinks(); }

void AppDelegate::watchLockState() {
  auto& kit = services_.kit;
  if (const auto& lock = services_.lockState) {
    lock->watch([weak = std::weak_ptr<HostKit>(kit)](bool locked) {
      if (auto held = weak.lock()) held->setLocked(locked);
    });
    kit->setLocked(lock->locked());
  }
  kit->watchInputSource();
}

void AppDelegate::watchDisplays() {
  if (!services_.watchScreens) return;
  auto current = [weak = std::weak_ptr<HostKit>(services_.kit)] {
    auto kit = weak.lock();
    return kit ? DisplaySignatureWatch::signature(kit->hostInfo().displays.value_or(std::vector<tavrin::DisplayInfo>{}))
               : DisplaySignatureWatch::Signature{};
  };
  displays_ =
      DisplaySignatureWatch::make(services_.main, std::move(current), [weak = std::weak_ptr<HostKit>(services_.kit)] {
        if (auto kit = weak.lock()) kit->displaysChanged();
      });
  services_.watchScreens(tavrin::weakly(displays_, &DisplaySignatureWatch::notified));
}

void AppDelegate::applyKeepAwake() {
  const auto& power = services_.power;
  if (!power || stopped_) return;
  auto settings = defaults();
  const bool keepAwake = settings && settings->isTrue(keepAwakeKey);
  if (keepAwake && awakeAssertion_ == 0) {
    awakeAssertion_ = power->create(platform::PowerAssertionKind::preventUserIdleSystemSleep, keepAwakeAssertion);
  } else if (!keepAwake && awakeAssertion_ != 0) {
    power->release(awakeAssertion_);
    awakeAssertion_ = 0;
  }
}

void AppDelegate::statusChanged(const ServerStatus& status) {
  status_ = status;
  const auto& power = services_.power;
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
  if (const auto& power = services_.power) {
    for (auto* id : {&sleepAssertion_, &awakeAssertion_}) {
      if (*id == 0) continue;
      power->release(*id);
      *id = 0;
    }
  }
}

bool AppDelegate::isConnected() const { return std::holds_alternative<ServerStatus::Connected>(status_.value); }

std::optional<std::string> AppDelegate::connectionString() const {
  const auto address = services_.kit->tailscaleAddress();
  if (!address) return std::nullopt;
  return services_.kit->link(*address, services_.port);
}

std::function<std::optional<std::string>()> AppDelegate::connectionStringCallback(
    const std::shared_ptr<AppDelegate>& delegate) {
  return tavrin::weaklyOr(delegate, std::optional<std::string>(), &AppDelegate::connectionString);
}

std::function<bool()> AppDelegate::isConnectedCallback(const std::shared_ptr<AppDelegate>& delegate) {
  return tavrin::weaklyOr(delegate, false, &AppDelegate::isConnected);
}

void DelegateEvents::lockRequested() {
  if (auto delegate = delegate_.lock()) delegate->lockMac();
  if (next_) next_->lockRequested();
}

void DelegateEvents::listening(const std::vector<std::string>& problems, bool starting) {
  if (auto delegate = delegate_.lock()) delegate->listening(problems);
  if (next_) next_->listening(problems, starting);
}

void DelegateEvents::status(const ServerStatus& status) {
  if (auto delegate = delegate_.lock()) delegate->statusChanged(status);
  if (next_) next_->status(status);
}

}  // namespace qel::app
