#include "host/host_app.h"

#include "core/clock.h"

namespace qel::app {

namespace {

HostKit::Services services(HostApp::Setup& setup, const HostQueues& queues,
                           const std::shared_ptr<CurtainWindows>& curtainWindows) {
  HostKit::Services services;
  services.queues = queues;
  services.clock = std::make_shared<tavrin::SystemClock>();
  services.environment = std::move(setup.environment);
  services.events = std::move(setup.events);
  services.port = setup.settings.port;
  services.allowLocal = setup.settings.allowLocal;
  services.makeScreen = std::move(setup.makeScreen);
  services.pasteboard = std::move(setup.pasteboard);
  services.tailscaleCandidates = std::move(setup.tailscaleCandidates);
  services.sysfs = std::move(setup.sysfs);
  if (auto defaults = services.environment ? services.environment->defaults() : nullptr) {
    defaults->registerDefaults({{HostApp::wakeSetting, true}});
    services.wakeAllowed = [defaults] { return defaults->isTrue(HostApp::wakeSetting); };
  }
  // The curtain's windows stay out of the picture.
  services.hiddenWindows = [curtain = std::weak_ptr<CurtainWindows>(curtainWindows)] {
    auto windows = curtain.lock();
    return windows ? windows->ids() : std::set<uint32_t>{};
  };
  return services;
}

}  // namespace

HostApp::HostApp(Setup setup)
    : defaults_(setup.environment ? setup.environment->defaults() : nullptr),
      queues_(HostQueues::make(std::make_shared<tavrin::ThreadPool>(setup.threads))),
      kit_(HostKit::make(services(setup, queues_, curtainWindows_))) {
  // A change of the curtain's windows reaches the one capture.
  curtainWindows_->setRefreshCapture([weak = std::weak_ptr<HostKit>(kit_)](std::function<void()> done) {
    if (auto kit = weak.lock()) {
      kit->refreshHiddenWindows(std::move(done));
    } else if (done) {
      done();
    }
  });
  // Muting this machine while the device plays is the user's choice, on
  // unless they turned it off.
  if (defaults_) {
    defaults_->registerDefaults({{muteSetting, true}});
    applyMute(defaults_->isTrue(muteSetting));
  }
}

void HostApp::setMuteMac(bool mute) {
  if (defaults_) defaults_->set(muteSetting, mute);
  applyMute(mute);
}

void HostApp::applyMute(bool mute) { kit_->setMuteMac(mute); }

HostApp::~HostApp() { stop(); }

void HostApp::start(std::function<void(const std::string& link)> ready) { kit_->start(std::move(ready)); }

void HostApp::stop() {
  kit_->stop();
  queues_.pool->stop();
}

}  // namespace qel::app
