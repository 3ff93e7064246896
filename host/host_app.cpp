#include "host/host_app.h"

#include <future>

#include "core/clock.h"
#include "host/setting_readers.h"

namespace qel::app {

namespace {

HostKit::Services services(HostApp::Setup& setup, const HostQueues& queues, std::shared_ptr<HostEvents> events,
                           const std::shared_ptr<Curtain>& curtain) {
  HostKit::Services services;
  services.queues = queues;
  services.clock = std::make_shared<tavrin::SystemClock>();
  // This Veru's identity and its peers: read once, for the whole run.
  if (setup.environment) services.peers = HostKit::loadPeers(*setup.environment, services.clock);
  services.askToShare = std::move(setup.askToShare);
  services.environment = setup.environment;
  services.events = std::move(events);
  services.port = setup.settings.port;
  services.allowLocal = setup.settings.allowLocal;
  services.makeScreen = std::move(setup.makeScreen);
  services.pasteboard = std::move(setup.pasteboard);
  services.tailscaleCandidates = std::move(setup.tailscaleCandidates);
  services.sysfs = std::move(setup.sysfs);
  const auto defaults = setup.environment ? setup.environment->defaults() : nullptr;
  if (defaults) {
    defaults->registerDefaults({{HostApp::wakeSetting, true}});
    services.wakeAllowed = booleanReader(defaults, HostApp::wakeSetting);
  }
  // The curtain's windows stay out of the picture.
  if (curtain) {
    services.curtain = curtain;
    services.curtainAllowed = booleanReader(defaults, AppDelegate::curtainAllowedKey);
    services.hiddenWindows = [weak = std::weak_ptr<Curtain>(curtain)] {
      auto held = weak.lock();
      return held ? held->ids() : std::set<uint32_t>{};
    };
  }
  services.lockAfter = lockAfterReader(defaults);
  return services;
}

}  // namespace

HostApp::HostApp(Setup setup)
    : defaults_(setup.environment ? setup.environment->defaults() : nullptr),
      events_(std::make_shared<DelegateEvents>(setup.events)),
      queues_(HostQueues::make(std::make_shared<tavrin::ThreadPool>(setup.threads), setup.main)),
      curtain_(setup.covers ? Curtain::make({queues_.main, std::move(setup.covers), std::move(setup.screenChanges),
                                             std::move(setup.inputBlocker)})
                            : nullptr),
      kit_(HostKit::make(services(setup, queues_, events_, curtain_))) {
  // A change of the curtain's windows reaches the one capture.
  if (curtain_)
    curtain_->setRefreshCapture([weak = std::weak_ptr<HostKit>(kit_)](std::function<void()> done) {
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
  services.lockState = std::move(setup.lockState);
  services.power = std::move(setup.power);
  services.watchScreens = std::move(setup.watchScreens);
  services.port = setup.settings.port;
  services.curtain = curtain_;
  onMainThread_ = std::move(setup.onMainThread);
  delegate_ = AppDelegate::make(std::move(services));
  events_->setDelegate(delegate_);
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
  if (defaults_) defaults_->set(muteSetting, mute);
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
