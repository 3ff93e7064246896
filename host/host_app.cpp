#include "host/host_app.h"

#include <future>

#include "core/clock.h"
#include "host/setting_readers.h"
#include "hostkit/settings_catalogue.h"

namespace qel::app {

namespace {

api::HostKit::Services services(HostApp::Setup& setup, const HostQueues& queues,
                                const std::shared_ptr<Curtain>& curtain) {
  api::HostKit::Services services;
  services.queues = queues;
  services.clock = std::make_shared<tavrin::SystemClock>();
  // This Veru's identity and its peers: read once, for the whole run.
  if (setup.environment) services.peers = api::HostKit::loadPeers(*setup.environment, services.clock);
  services.askToShare = std::move(setup.askToShare);
  services.environment = setup.environment;
  services.desktop = setup.desktop;
  services.port = setup.settings.port;
  services.allowLocal = setup.settings.allowLocal;
  services.makeScreen = std::move(setup.makeScreen);
  services.tailscaleCandidates = std::move(setup.tailscaleCandidates);
  services.sysfs = std::move(setup.sysfs);
  const auto defaults = setup.environment ? setup.environment->defaults() : nullptr;
  if (defaults) services.wakeAllowed = booleanReader(defaults, settings::wakeAllowed);
  // The curtain's windows stay out of the picture.
  if (curtain) {
    services.curtain = curtain;
    services.curtainAllowed = booleanReader(defaults, settings::curtainAllowed);
    services.hiddenWindows = [weak = std::weak_ptr<Curtain>(curtain)] {
      auto held = weak.lock();
      return held ? held->ids() : std::set<uint32_t>{};
    };
  }
  services.lockAfter = lockAfterReader(defaults);
  return services;
}

std::shared_ptr<Curtain> makeCurtain(const tavrin::QueuePtr& main, const platform::Desktop& desktop) {
  if (!desktop.covers) return nullptr;
  return Curtain::make({main, desktop.covers, desktop.screenChanges, desktop.inputBlocker});
}

}  // namespace

HostApp::HostApp(Setup setup)
    : defaults_(setup.environment ? setup.environment->defaults() : nullptr),
      queues_(HostQueues::make(std::make_shared<tavrin::ThreadPool>(setup.threads), setup.main)),
      curtain_(makeCurtain(queues_.main, setup.desktop)),
      kit_(api::HostKit::make(services(setup, queues_, curtain_))),
      shelfSettings_(ShelfSettings::make(defaults_, kit_)) {
  // A change of the curtain's windows reaches the one capture.
  if (curtain_)
    curtain_->setRefreshCapture([weak = std::weak_ptr<api::HostKit>(kit_)](std::function<void()> done) {
      if (auto kit = weak.lock()) {
        kit->refreshHiddenWindows(std::move(done));
      } else if (done) {
        done();
      }
    });
  AppDelegate::Services services;
  services.kit = kit_;
  services.environment = std::move(setup.environment);
  services.main = queues_.main;
  services.desktop = std::move(setup.desktop);
  services.port = setup.settings.port;
  onMainThread_ = std::move(setup.onMainThread);
  delegate_ = AppDelegate::make(std::move(services));
  // Every controller's launch steps; the delegate runs them in its order.
  delegate_->contribute(shelfSettings_->launchSteps());
  if (curtain_) delegate_->contribute({{"giveBackInput", [curtain = curtain_] { curtain->giveBackStoppedRun(); }}});
}

void HostApp::onMain(const std::function<void()>& work) {
  if (queues_.main->isCurrent() || (onMainThread_ && onMainThread_())) {
    work();
    return;
  }
  std::promise<void> done;
  queues_.main->post([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

void HostApp::setMuteMac(bool mute) {
  if (defaults_) defaults_->set(settings::muteMacWhileSending.key, mute);
  kit_->setMuteMac(mute);
}

HostApp::~HostApp() { stop(); }

void HostApp::start(std::function<void(const std::string& link)> ready) {
  onMain([&] { delegate_->launch(std::move(ready)); });
}

void HostApp::stop() {
  if (stopped_) return;
  stopped_ = true;
  onMain([&] {
    // The keys and mouse come back at every clean stop.
    if (curtain_) curtain_->stop();
    delegate_->stop();
  });
  kit_->stop();
  queues_.pool->stop();
}

}  // namespace qel::app
