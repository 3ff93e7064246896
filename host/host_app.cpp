#include "host/host_app.h"

#include <future>

#include "core/asio_queue.h"
#include "core/clock.h"
#include "host/setting_readers.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/image_codec.h"

namespace qel::app {

namespace {

api::HostKit::Services services(HostApp::Setup& setup, const HostQueues& queues,
                                const std::shared_ptr<Curtain>& curtain, const std::shared_ptr<HiddenWindows>& hidden) {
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
  }
  // The curtain's covers and our own private windows (the pairing code).
  services.hiddenWindows = [weakCurtain = std::weak_ptr<Curtain>(curtain),
                            weakHidden = std::weak_ptr<HiddenWindows>(hidden)] {
    std::set<uint32_t> ids;
    if (auto held = weakCurtain.lock()) ids = held->ids();
    if (auto held = weakHidden.lock()) ids.merge(held->ids());
    return ids;
  };
  services.lockAfter = lockAfterReader(defaults);
  return services;
}

// A change of the curtain's windows, or of our private ones, reaches the
// one capture: through the kit, which is made after them and given them,
// once it stands (at once before, and once it is gone).
Curtain::Refresh refreshThrough(std::shared_ptr<std::weak_ptr<api::HostKit>> kit) {
  return [kit = std::move(kit)](std::function<void()> done) {
    if (auto held = kit->lock()) {
      held->refreshHiddenWindows(std::move(done));
    } else if (done) {
      done();
    }
  };
}

std::shared_ptr<Curtain> makeCurtain(const tavrin::QueuePtr& main, const platform::Desktop& desktop,
                                     Curtain::Refresh refresh) {
  if (!desktop.covers) return nullptr;
  return Curtain::make({main, desktop.covers, desktop.screenChanges, desktop.inputBlocker, std::move(refresh)});
}

}  // namespace

// Every feature's maker, as its folder defines it.
#define QEL_APP_FEATURE(name) std::shared_ptr<Feature> make##name##Feature(const FeatureContext& context);
#include "host/app_features.inc"
#undef QEL_APP_FEATURE

HostApp::HostApp(Setup setup)
    : defaults_(setup.environment ? setup.environment->defaults() : nullptr),
      queues_(HostQueues::make(std::make_shared<tavrin::ThreadPool>(setup.threads), setup.main)),
      curtain_(makeCurtain(queues_.main, setup.desktop, refreshThrough(captureKit_))),
      hiddenWindows_(HiddenWindows::make(queues_.main, refreshThrough(captureKit_))),
      kit_(api::HostKit::make(services(setup, queues_, curtain_, hiddenWindows_))),
      kitSettings_(KitSettings::make(queues_.main, defaults_, kit_)) {
  *captureKit_ = kit_;
  AppDelegate::Services services;
  services.kit = kit_;
  services.environment = setup.environment;
  services.main = queues_.main;
  services.desktop = setup.desktop;
  onMainThread_ = std::move(setup.onMainThread);
  delegate_ = AppDelegate::make(std::move(services));
  delegate_->contribute(kitSettings_->launchSteps());
  context_.queues = queues_;
  context_.kit = kit_;
  context_.desktop = setup.desktop;
  context_.environment = setup.environment;
  context_.defaults = defaults_;
  context_.alerts = setup.alerts;
  context_.views = std::move(setup.views);
  context_.run = delegate_;
  context_.quit = setup.quit;
  context_.version = LinkUpdater::version();
  context_.port = setup.settings.port;
  context_.links = setup.links;
  // What the kit was made with: the curtain and our own hidden windows.
  context_.registry->provide(curtain_);
  context_.registry->provide(hiddenWindows_);
  // Made in the list's order, each listening to the kit as it comes.
  static constexpr FeatureMaker makers[] = {
#define QEL_APP_FEATURE(name) &make##name##Feature,
#include "host/app_features.inc"
#undef QEL_APP_FEATURE
  };
  for (const auto make : makers) {
    auto feature = make(context_);
    if (!feature) continue;
    for (const auto& listener : feature->listeners()) kit_->addObserver(listener);
    delegate_->contribute(feature->launchSteps());
    features_.push_back(std::move(feature));
  }
  for (const auto& feature : features_) feature->addCommands(*context_.commands);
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

HostApp::~HostApp() { stop(); }

void HostApp::start(std::function<void(const std::string& link)> ready) {
  onMain([&] { delegate_->launch(std::move(ready)); });
}

void HostApp::stop() {
  if (stopped_) return;
  stopped_ = true;
  onMain([&] {
    for (auto feature = features_.rbegin(); feature != features_.rend(); ++feature) (*feature)->stop();
    delegate_->stop();
  });
  kit_->stop();
  // The pool's stop drops the work still waiting and joins what runs; a
  // desktop tool a worker waits for (the link registration's xdg-mime,
  // tailscale, pactl) would hold that join, and the process, for as long as
  // it takes, up to its time-out.
  if (context_.environment) {
    if (auto children = context_.environment->childProcess()) children->stop();
    // An opener a link or a folder waits for (up to a few seconds) likewise.
    if (auto workspace = context_.environment->workspace()) workspace->stop();
    // Nor would a large picture a worker decodes or encodes (a shelf
    // thumbnail of a camera's photo may take seconds): given up.
    if (auto codec = context_.environment->imageCodec()) codec->abandon();
  }
  queues_.pool->stop();
}

}  // namespace qel::app
