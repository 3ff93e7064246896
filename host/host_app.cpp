#include "host/host_app.h"

#include <future>

#include "app/shelf_window/shelf_menu_rows.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/widget_snapshot.h"
#include "core/weak_call.h"
#include "app/guide/first_run_guide_policy.h"
#include "host/setting_readers.h"
#include "hostkit/settings_catalogue.h"

namespace qel::app {

namespace {

api::HostKit::Services services(HostApp::Setup& setup, const HostQueues& queues,
                                const std::shared_ptr<Curtain>& curtain,
                                const std::shared_ptr<HiddenWindows>& hidden) {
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

std::shared_ptr<Curtain> makeCurtain(const tavrin::QueuePtr& main, const platform::Desktop& desktop) {
  if (!desktop.covers) return nullptr;
  return Curtain::make({main, desktop.covers, desktop.screenChanges, desktop.inputBlocker});
}

// The writer of the desktop widget's feed, on its own queue.
std::shared_ptr<WidgetFeed> makeFeed(const std::shared_ptr<platform::Environment>& environment,
                                     const HostQueues& queues, api::HostKit& kit) {
  if (!environment) return nullptr;
  return WidgetFeed::make({tavrin::AsioQueue::make(queues.pool, WidgetFeed::queueLabel), queues.main,
                           std::make_shared<tavrin::SystemClock>(), kit.shelfAccess(), environment->imageCodec(),
                           environment->widgetCenter(),
                           environment->paths().groupContainer(std::string(tavrin::WidgetSnapshot::groupID))});
}

}  // namespace

HostApp::HostApp(Setup setup)
    : defaults_(setup.environment ? setup.environment->defaults() : nullptr),
      queues_(HostQueues::make(std::make_shared<tavrin::ThreadPool>(setup.threads), setup.main)),
      curtain_(makeCurtain(queues_.main, setup.desktop)),
      hiddenWindows_(HiddenWindows::make(queues_.main)),
      kit_(api::HostKit::make(services(setup, queues_, curtain_, hiddenWindows_))),
      shelfSettings_(ShelfSettings::make(defaults_, kit_)) {
  // A change of the curtain's windows, or of our private ones, reaches the
  // one capture.
  auto refresh = [weak = std::weak_ptr<api::HostKit>(kit_)](std::function<void()> done) {
    if (auto kit = weak.lock()) {
      kit->refreshHiddenWindows(std::move(done));
    } else if (done) {
      done();
    }
  };
  if (curtain_) curtain_->setRefreshCapture(refresh);
  hiddenWindows_->setRefreshCapture(refresh);
  makeDesktopFeatures(setup.desktop, setup.environment.get());
  if (setup.environment) {
    promisedFiles_ = std::make_shared<PromisedFiles>(setup.environment->paths().privateTemporary());
  }
  AppDelegate::Services services;
  services.kit = kit_;
  services.environment = setup.environment;
  services.main = queues_.main;
  services.desktop = setup.desktop;
  services.port = setup.settings.port;
  onMainThread_ = std::move(setup.onMainThread);
  feed_ = makeFeed(services.environment, queues_, *kit_);
  delegate_ = AppDelegate::make(std::move(services));
  // Every controller's launch steps; the delegate runs them in its order.
  delegate_->contribute(shelfSettings_->launchSteps());
  // What the last run received from drops goes before anything is dropped.
  if (promisedFiles_) delegate_->contribute({{"emptyDropFolder", [files = promisedFiles_] { files->emptyFolder(); }}});
  // The widget feed follows every shelf change, the first write at launch;
  // tray and headless alike.
  if (feed_) {
    feedController_ = std::make_shared<FeedController>(feed_);
    kit_->addObserver(feedController_);
    delegate_->contribute({{"startWidgetFeed", [controller = feedController_] { controller->start(); }}});
  }
  if (curtain_) delegate_->contribute({{"giveBackInput", [curtain = curtain_] { curtain->giveBackStoppedRun(); }}});
  permissionAsk_ = std::make_shared<PermissionAsk>(PermissionAsk::Services{
      defaults_, kit_->hostStatus(), setup.environment ? setup.environment->workspace() : nullptr,
      setup.desktop.privacyPanes, nullptr});
  makeTray(setup);
  // Its owner's closures keep their defaults until the settings are
  // applied: the window shows the placeholder state.
  settings_ = LinkSettingsModel::make(queues_.main, defaults_);
  makeSettingsWindow(setup.settingsWindow);
  if (notices_) {
    kit_->addObserver(notices_);
    delegate_->contribute({{"startArrivalNotices", [notices = notices_] { notices->start(); }}});
  }
  if (hotKey_)
    delegate_->contribute({{"makeHotKey", [hotKey = hotKey_, defaults = defaults_] {
                              hotKey->current = ShelfHotKeyChoice::saved(defaults.get());
                              hotKey->registerChoice(hotKey->current);
                            }}});
}

void HostApp::makeDesktopFeatures(const platform::Desktop& desktop, platform::Environment* environment) {
  if (desktop.notifier) {
    // Thumbnails wait in a folder of this user's own for the server to read.
    std::optional<std::filesystem::path> thumbnails;
    if (environment)
      if (auto temporary = environment->paths().privateTemporary()) thumbnails = *temporary / "notices";
    notices_ = ArrivalNotice::make({queues_.main, queues_.worker, defaults_, desktop.notifier, kit_->shelfAccess(),
                                    environment ? environment->workspace() : nullptr, std::move(thumbnails)});
  }
  // A press opens the clipboard window, once it has a host.
  if (desktop.hotKey)
    hotKey_ = ShelfHotKey::make(queues_.main, desktop.hotKey, [slot = panelSlot_] {
      if (auto host = slot->lock()) host->openPanelAtPointer();
    });
}

void HostApp::makeShelfPanel(const Setup& setup) {
  ShelfPanelModel::Services services;
  services.main = queues_.main;
  services.thumbQueue = tavrin::AsioQueue::make(queues_.pool, ShelfPanelModel::thumbQueueLabel);
  services.fileQueue = tavrin::AsioQueue::make(queues_.pool, ShelfPanelModel::fileQueueLabel);
  services.clock = std::make_shared<tavrin::SystemClock>();
  services.shelf = kit_->shelfAccess();
  services.peers = kit_->peerShelves();
  services.pasteboard = setup.desktop.pasteboard;
  services.beep = setup.desktop.beep;
  services.settings = defaults_;
  services.workspace = setup.environment ? setup.environment->workspace() : nullptr;
  services.alerts = setup.alerts;
  services.codec = setup.environment ? setup.environment->imageCodec() : nullptr;
  shelfPanel_ = ShelfPanelModel::make(std::move(services));
  kit_->addObserver(shelfPanel_->shelfListener());
}

void HostApp::makeTray(Setup& setup) {
  if (!setup.desktop.tray || !setup.trayView.makeView) return;
  makeShelfPanel(setup);
  TrayController::Services services;
  services.main = queues_.main;
  services.host = kit_->hostStatus();
  services.shelf = kit_->shelfAccess();
  // The menu's file rows keep their symbol: a MIME type's icon is the view's to draw.
  services.menu.shelf = std::make_shared<ShelfMenuRows>(
      shelfPanel_, ShelfMenuRows::Pictures{[model = std::weak_ptr(shelfPanel_)](const ShelfRow& row) {
                                             if (auto held = model.lock()) held->wantThumb(row);
                                           },
                                           {}});
  services.menu.shelfAccess = services.shelf;
  services.menu.pictureSize = setup.trayView.pictureSize;
  services.menu.measure = setup.trayView.measure;
  services.menu.measureSmall = setup.trayView.measureSmall;
  services.menu.beep = setup.desktop.beep;
  services.menu.clock = std::make_shared<tavrin::SystemClock>();
  services.menu.canUpdate = delegate_->updater()->canUpdate();
  services.makeView = setup.trayView.makeView;
  services.defaults = defaults_;
  services.quit = setup.quit;
  services.fixProblem = [this](TrayProblem problem) {
    if (problem == TrayProblem::screen) permissionAsk_->screen(askedBefore());
    if (problem == TrayProblem::input) permissionAsk_->input(askedBefore());
  };
  tray_ = TrayController::make(std::move(services));
  kit_->addObserver(tray_);
  makePanelHost(setup);
  delegate_->followUpdates(tavrin::weakly(tray_, &TrayController::updateChanged));
  auto step = [weak = std::weak_ptr<TrayController>(tray_)](void (TrayController::*method)()) {
    return [weak, method] {
      if (auto tray = weak.lock()) (tray.get()->*method)();
    };
  };
  delegate_->contribute({{"buildMenu", step(&TrayController::buildMenu)},
                         {"checkProblem", step(&TrayController::checkProblem)},
                         {"startProblemTimer", step(&TrayController::startProblemTimer)},
                         {"updateIcon", step(&TrayController::updateIcon)}});
}

void HostApp::makePanelHost(const Setup& setup) {
  if (!setup.shelfWindow) return;
  ShelfPanelHost::Services services;
  services.main = queues_.main;
  services.model = shelfPanel_;
  services.shelf = kit_->shelfAccess();
  services.workspace = setup.environment ? setup.environment->workspace() : nullptr;
  services.poster = setup.environment ? setup.environment->eventPoster() : nullptr;
  services.defaults = defaults_;
  services.makeWindow = setup.shelfWindow;
  PromisedFileLoader promised;
  if (promisedFiles_)
    promised = [files = promisedFiles_, clock = std::make_shared<tavrin::SystemClock>()](const DroppedItem& item) {
      return files->receive(item, clock->now());
    };
  services.actions = ShelfPanelActions::over(shelfPanel_, services.shelf, setup.desktop.beep, std::move(promised));
  const std::weak_ptr<TrayController> tray = tray_;
  services.statusText = [tray] {
    auto held = tray.lock();
    return held ? held->statusText() : std::string();
  };
  services.iconGeometry = [icon = std::weak_ptr<platform::TrayIcon>(setup.desktop.tray)] {
    auto held = icon.lock();
    return held ? held->geometry() : std::nullopt;
  };
  services.installMainMenu = [tray] {
    if (auto held = tray.lock()) held->installMainMenu();
  };
  services.filesArrived = [kit = std::weak_ptr<api::HostKit>(kit_)](const std::vector<tavrin::ShelfItem>& items) {
    if (auto held = kit.lock()) held->filesAdded(items);
  };
  services.beep = setup.desktop.beep;
  panelHost_ = ShelfPanelHost::make(std::move(services));
  *panelSlot_ = panelHost_;
  tray_->handle("openPanel", tavrin::weakly(panelHost_, &ShelfPanelHost::openPanel));
  tray_->handle("togglePinFromMenu", tavrin::weakly(panelHost_, &ShelfPanelHost::togglePinFromMenu));
  if (notices_) {
    notices_->openPanel = tavrin::weakly(panelHost_, &ShelfPanelHost::openPanel);
    notices_->copy = [host = std::weak_ptr<ShelfPanelHost>(panelHost_)](const std::string& id) {
      if (auto held = host.lock()) held->copyItem(id);
    };
  }
}

void HostApp::openShelfPanel() {
  if (panelHost_) panelHost_->openPanel();
}

bool HostApp::askedBefore() const {
  // Until the guide keeps its own answer, the policy over the launch's token
  // and the guide's saved page.
  return FirstRunGuidePolicy::askedBefore(delegate_->hadSavedToken(), settings::firstRunGuideStep.read(defaults_.get()));
}

void HostApp::makeSettingsWindow(const SettingsWindowKit& kit) {
  if (!tray_ || !kit.makeWindow) return;
  SettingsBuildFacts build{delegate_->updater()->canUpdate(), LinkUpdater::version()};
  settingsOpener_ = SettingsOpener::make(
      {settings_, defaults_, [make = kit.makeWindow, model = settings_, main = queues_.main, build] {
         return make(model, main, build);
       },
       kit.optionHeld});
  tray_->handle("openSettings", tavrin::weakly(settingsOpener_, &SettingsOpener::open));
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
    if (tray_) tray_->stop();
    if (settingsOpener_) settingsOpener_->keepFrame();
    delegate_->stop();
  });
  kit_->stop();
  queues_.pool->stop();
}

}  // namespace qel::app
