#include "host/host_app.h"

#include <unistd.h>

#include <future>

#include "app/guide/first_run_guide_policy.h"
#include "app/settings/link_settings_texts.h"
#include "app/shelf_window/shelf_menu_rows.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/weak_call.h"
#include "core/widget_snapshot.h"
#include "host/setting_readers.h"
#include "hostkit/settings_catalogue.h"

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
      kitSettings_(KitSettings::make(queues_.main, defaults_, kit_)) {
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
  onMainThread_ = std::move(setup.onMainThread);
  feed_ = makeFeed(services.environment, queues_, *kit_);
  delegate_ = AppDelegate::make(std::move(services));
  // Every controller's launch steps; the delegate runs them in its order.
  delegate_->contribute(kitSettings_->launchSteps());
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
  makeSettingsWindow(setup);
  makeConnect(setup);
  makeSettingsApplier(setup);
  addWindowActions(setup);
  makeGuide(setup);
  if (notices_) {
    kit_->addObserver(notices_);
    delegate_->contribute({{"startArrivalNotices", [notices = notices_] { notices->start(); }}});
  }
  makeLinks(setup);
  if (hotKey_)
    delegate_->contribute({{"makeHotKey", [hotKey = hotKey_, defaults = defaults_] { hotKey->follow(defaults); }}});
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

void HostApp::makeShelfRequests(const Setup& setup) {
  shelfDetails_ =
      ShelfDetailWindows::make({shelfPanel_, queues_.main, tavrin::AsioQueue::make(queues_.pool, "tavrin.shelf.detail"),
                                setup.desktop.beep, setup.detailWindow});
  ShelfPanelRequests::Services services;
  services.main = queues_.main;
  services.model = shelfPanel_;
  services.shelf = kit_->shelfAccess();
  services.defaults = defaults_;
  services.fileDialog = setup.desktop.fileDialog;
  services.alerts = setup.alerts;
  services.detailWindows = shelfDetails_;
  // The save dialog sits on the clipboard window while it shows.
  services.panelWindow = [slot = panelSlot_] {
    auto host = slot->lock();
    return host && host->window() ? host->window()->windowNumber() : uint64_t{0};
  };
  shelfRequests_ = ShelfPanelRequests::make(std::move(services));
  shelfRequests_->install();
}

void HostApp::makeTray(Setup& setup) {
  if (!setup.desktop.tray || !setup.trayView.makeView) return;
  makeShelfPanel(setup);
  makeShelfRequests(setup);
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
  services.port = setup.settings.port;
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
  services.actions = ShelfPanelActions::over(shelfPanel_, services.shelf, setup.desktop.beep, promised);
  const std::weak_ptr<TrayController> tray = tray_;
  services.statusText = [tray] {
    auto held = tray.lock();
    return held ? held->statusText() : std::string();
  };
  services.iconGeometry = [icon = std::weak_ptr<platform::TrayIcon>(setup.desktop.tray)] {
    auto held = icon.lock();
    return held ? held->geometry() : std::nullopt;
  };
  services.installMainMenu = [tray](uint64_t window) {
    if (auto held = tray.lock()) held->installMainMenu(window);
  };
  // The footer's menu button opens the tray's menu.
  services.showMenu = [tray] {
    if (auto held = tray.lock()) held->popUpMenu();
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
  }
  acceptTrayDrops(setup, std::move(promised));
}

void HostApp::acceptTrayDrops(const Setup& setup, PromisedFileLoader promised) {
  StatusItemDrop drop;
  drop.onFiles = [model = std::weak_ptr<ShelfPanelModel>(shelfPanel_)](std::vector<std::filesystem::path> files) {
    if (auto held = model.lock()) held->addPaths(std::move(files));
  };
  drop.onArrive = tavrin::weakly(panelHost_, &ShelfPanelHost::dragArrived);
  drop.promised = std::move(promised);
  delegate_->contribute(
      {{"acceptDrops", [icon = std::weak_ptr<platform::TrayIcon>(setup.desktop.tray), drops = drop.handlers()] {
          if (auto held = icon.lock()) held->acceptDrops(drops);
        }}});
}

void HostApp::openShelfPanel() {
  if (panelHost_) panelHost_->openPanel();
}

bool HostApp::askedBefore() const {
  if (guide_) return guide_->askedBefore();
  // Without a guide (no window for it), the policy over the launch's token
  // and the guide's saved page.
  return FirstRunGuidePolicy::askedBefore(delegate_->hadSavedToken(),
                                          settings::firstRunGuideStep.read(defaults_.get()));
}

void HostApp::makeGuide(Setup& setup) {
  if (!tray_ || !setup.guideWindow) return;
  FirstRunGuide::Services services;
  services.main = queues_.main;
  services.defaults = defaults_;
  services.host = kit_->hostStatus();
  services.permissions = permissionAsk_;
  if (setup.environment) {
    services.workspace = setup.environment->workspace();
    if (auto children = setup.environment->childProcess())
      services.launch = [children](const std::string& program, const std::vector<std::string>& arguments) {
        return children->startDetached(program, arguments);
      };
  }
  // The file this process runs, resolved now: the shell started to restart
  // it has a /proc/self of its own.
  std::error_code error;
  services.ownExecutable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  services.pid = static_cast<int64_t>(::getpid());
  services.quit = setup.quit;
  // The guide's login switch is the desktop's login item.
  if (const auto& login = setup.desktop.loginItem) {
    services.login.enabled = [login] { return login->enabled(); };
    services.login.setEnabled = [login](bool on) { return login->setEnabled(on); };
  }
  // Its window stays out of the capture while it is open.
  services.makeWindow = setup.guideWindow(
      {tavrin::weakly(hiddenWindows_, &HiddenWindows::hide), tavrin::weakly(hiddenWindows_, &HiddenWindows::forget)});
  guide_ = FirstRunGuide::make(std::move(services));
  // The code holds the plain share string, as the pairing window's does.
  guide_->connectionString = [pairing = kit_->pairing(), status = kit_->hostStatus()]() -> std::optional<std::string> {
    const auto address = status->tailscaleAddress();
    if (!address) return std::nullopt;
    return pairing->shareString(*address);
  };
  guide_->isConnected = AppDelegate::isConnectedCallback(delegate_);
  kit_->addObserver(guide_);
  delegate_->contribute({{"openGuideIfFirstRun", [weak = std::weak_ptr<FirstRunGuide>(guide_),
                                                  delegate = std::weak_ptr<AppDelegate>(delegate_)] {
                            auto guide = weak.lock();
                            auto held = delegate.lock();
                            if (guide && held) guide->openIfFirstRun(held->hadSavedToken());
                          }}});
  auto openFirstPage = [weak = std::weak_ptr<FirstRunGuide>(guide_)] {
    if (auto guide = weak.lock()) guide->open(false);
  };
  tray_->handle("openGuide", openFirstPage);
}

void HostApp::makeSettingsWindow(const Setup& setup) {
  const auto& kit = setup.settingsWindow;
  if (!tray_ || !kit.makeWindow) return;
  HotKeyRecorder::Services keys{setup.desktop.keyMonitor, setup.environment ? setup.environment->keyLayout() : nullptr,
                                setup.desktop.beep};
  SettingsBuildFacts build{delegate_->updater()->canUpdate(), LinkUpdater::version()};
  settingsOpener_ = SettingsOpener::make({settings_, defaults_,
                                          [make = kit.makeWindow, model = settings_, main = queues_.main, build, keys] {
                                            return make(model, main, build, keys);
                                          },
                                          kit.optionHeld});
  tray_->handle("openSettings", tavrin::weakly(settingsOpener_, &SettingsOpener::open));
}

void HostApp::makeConnect(const Setup& setup) {
  ConnectController::Services services;
  services.main = queues_.main;
  services.pairing = kit_->pairing();
  services.status = kit_->hostStatus();
  services.shelf = kit_->shelfAccess();
  services.alerts = setup.alerts;
  // Without a tray there is no menu to open the window from.
  if (tray_) services.makeWindow = setup.connectWindow;
  services.hideFromCapture = tavrin::weakly(hiddenWindows_, &HiddenWindows::hide);
  services.copyConcealed = [panel = std::weak_ptr<ShelfPanelModel>(shelfPanel_)](const std::string& text) {
    auto held = panel.lock();
    return held && held->copyConcealed(text);
  };
  connect_ = ConnectController::make(std::move(services));
  if (tray_) tray_->handle("showQR", tavrin::weakly(connect_, &ConnectController::showQR));
}

void HostApp::makeSettingsApplier(const Setup& setup) {
  SettingsApplier::Services services;
  services.main = queues_.main;
  services.defaults = defaults_;
  services.shelf = kit_->shelfAccess();
  services.peers = kit_->peerShelves();
  services.pairing = kit_->pairing();
  services.status = kit_->hostStatus();
  services.hotKey = hotKey_;
  services.alerts = setup.alerts;
  services.loginItem = setup.desktop.loginItem;
  services.fileDialog = setup.desktop.fileDialog;
  services.settingsWindow = [opener = std::weak_ptr<SettingsOpener>(settingsOpener_)] {
    auto held = opener.lock();
    return held ? held->windowNumber() : uint64_t{0};
  };
  services.regenerate = tavrin::weakly(connect_, &ConnectController::regenerate);
  services.openScreenSettings = [this] { permissionAsk_->screen(askedBefore()); };
  services.openAccessibilitySettings = [this] { permissionAsk_->input(askedBefore()); };
  // The guide is made after the applier; without a window for it there is none.
  services.openGuide = [this] {
    if (guide_) guide_->open(false);
  };
  applier_ = SettingsApplier::make(std::move(services));
  applier_->buildSettings(settings_);
  kit_->addObserver(applier_);
}

void HostApp::addWindowActions(const Setup& setup) {
  if (!tray_) return;
  // No updater in this build: the check only brings the application forward.
  tray_->handle("checkForUpdates", [] {});
  tray_->handle("openGuide", [] {});
  tray_->handle("openSite", [workspace = setup.environment ? setup.environment->workspace() : nullptr] {
    if (workspace) workspace->open(siteAddress);
  });
  // The application's name and version, in a question of one answer.
  tray_->handle("orderFrontStandardAboutPanel", [alerts = std::weak_ptr<ModelessAlerts>(setup.alerts)] {
    auto held = alerts.lock();
    if (!held) return;
    AlertContent about;
    about.message = "Tavrin Veru";
    about.informative = LinkSettingsTexts::version(LinkUpdater::version());
    about.buttons = {{"OK"}};
    ModelessAlerts::Options options;
    options.id = "about";
    options.escape = ModelessAlerts::firstButton;
    held->show(std::move(about), options, [](int) {});
  });
}

void HostApp::makeLinks(const Setup& setup) {
  if (!shelfPanel_) return;
  copier_ = std::make_shared<ItemCopier>(kit_->shelfAccess(), shelfPanel_);
  kit_->addObserver(copier_);
  // A notice's copy goes on to the device too, as a copy link's does.
  if (notices_)
    notices_->copy = [copier = std::weak_ptr<ItemCopier>(copier_)](const std::string& id) {
      if (auto held = copier.lock()) held->copy(id, true);
    };
  // A reopen shows the clipboard window only once it was made in this run.
  links_ = LinkOpener::make({queues_.main, copier_, setup.desktop.beep,
                             [slot = panelSlot_] {
                               auto host = slot->lock();
                               return host && host->window() != nullptr;
                             },
                             [slot = panelSlot_] {
                               if (auto host = slot->lock()) host->openPanel();
                             }});
  delegate_->contribute({{"answerLaunches", [links = links_, instance = setup.desktop.instance, own = setup.links] {
                            if (instance) links->listen(*instance);
                            links->open(own);
                          }}});
  // The desktop's tools are slow and may hang: off the main queue.
  if (auto handler = setup.desktop.linkHandler)
    delegate_->contribute({{"registerLinkHandler", [handler, worker = queues_.worker] {
                              worker->post([handler] { tavrin::Log::info("links: " + handler->ensure()); });
                            }}});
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
    // The keys and mouse come back at every clean stop.
    if (curtain_) curtain_->stop();
    if (tray_) tray_->stop();
    if (shelfDetails_) shelfDetails_->closeAll();
    if (settingsOpener_) settingsOpener_->keepFrame();
    // An open guide keeps its page for the next run.
    if (guide_) guide_->stop();
    delegate_->stop();
  });
  kit_->stop();
  queues_.pool->stop();
}

}  // namespace qel::app
