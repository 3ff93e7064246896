#include "hostkit/host_kit.h"

#include <future>

#include "core/connection_target.h"
#include "core/enum_words.h"
#include "core/file_notice.h"
#include "core/log.h"
#include "core/weak_call.h"
#include "hostkit/display/display_fit.h"
#include "hostkit/display/display_watch.h"
#include "hostkit/display/fit_control.h"
#include "hostkit/host_description.h"
#include "hostkit/host_observers.h"
#include "hostkit/input/input_injector.h"
#include "hostkit/input/input_source.h"
#include "hostkit/input/screen_lock.h"
#include "hostkit/input/system_actions.h"
#include "hostkit/kit_doors.h"
#include "hostkit/links/link_identity.h"
#include "hostkit/links/peer_links.h"
#include "hostkit/links/peer_vault.h"
#include "hostkit/links/shelf_service.h"
#include "hostkit/links/tailnet_peers.h"
#include "hostkit/links/vault_peer_store.h"
#include "hostkit/links/wake_sender.h"
#include "hostkit/links/wake_setting.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/connection_link.h"
#include "hostkit/session/curtain_control.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/session/local_network.h"
#include "hostkit/session/mac_name.h"
#include "hostkit/session/mac_quiet.h"
#include "hostkit/session/net.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_relays.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "hostkit/shelf/clipboard_exchange.h"
#include "hostkit/shelf/file_notice_sender.h"
#include "hostkit/shelf/shelf_store.h"
#include "hostkit/stream/cursor_shape_watcher.h"
#include "hostkit/stream/screen_capture.h"
#include "hostkit/stream/stream_wiring.h"
#include "hostkit/stream/video_pipeline.h"

namespace qel {

using tavrin::Log;

HostKit::Screen HostKit::defaultScreen(const Parts& parts) {
  return captureWith(parts, parts.environment->captureBackend());
}

std::shared_ptr<ScreenCapture> HostKit::captureWith(const Parts& parts,
                                                    std::shared_ptr<platform::CaptureBackend> backend,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders) {
  auto& env = *parts.environment;
  if (!encoders) encoders = env.videoEncoders();
  const auto& queues = parts.queues;
  auto pipeline = std::make_shared<VideoPipeline>(queues.video, parts.clock, std::move(encoders));
  return ScreenCapture::make({queues.capture, queues.audio, queues.main, queues.captureWorker, parts.clock,
                              std::move(backend), parts.selection, env.displayServices(), std::move(pipeline),
                              env.cursorSource(), env.audioConverters(), env.audioSystem()});
}

void HostKit::makeShelf() {
  const auto& paths = env_->paths();
  const auto& queues = services_.queues;
  const auto temporary = paths.privateTemporary();
  if (!temporary) Log::info("shelf: no private temporary folder at " + paths.temporary.string());
  shelfStore_ = std::make_shared<ShelfStore>(ShelfStore::Setup{
      paths.shelfFolder(), paths.downloads, temporary.value_or(std::filesystem::path()), ShelfStore::Limits(),
      services_.clock, queues.shelfImage, queues.shelfExpiry, queues.shelfPrune, env_->imageCodec()});
  shelfStore_->startPruning(ShelfStore::pruneInterval);
  shelf_ = shelfStore_->parts();
  // A text with this machine's token in it, whoever put it on the shelf,
  // would hand the machine to any host that reads the shelf.
  shelf_.intake->setTokenCheck([tokens = tokens_, names = env_->hostNames()](std::string_view text) {
    const auto token = tokens->token();
    if (!token || !TokenStore::appearsIn(text, *token)) return std::optional<std::string>();
    return std::optional<std::string>(MacName::current(*names));
  });
}

api::HostKit::Peers api::HostKit::loadPeers(platform::Environment& environment, tavrin::ClockPtr clock) {
  Peers peers;
  peers.linkID = LinkIdentity::load(LinkIdentity::defaultFile(environment.paths()));
  if (!peers.linkID) return peers;
  peers.store =
      std::make_shared<VaultPeerStore>(std::make_shared<KeychainPeerVault>(environment.keychain()), std::move(clock));
  return peers;
}

void HostKit::makeClipboard() {
  const auto& pasteboard = services_.desktop.pasteboard;
  if (!pasteboard) return;
  const auto& queues = services_.queues;
  clipboard_ = ClipboardBridge::make(
      {queues.main, queues.clipboardImage, pasteboard, env_->imageCodec(), services_.desktop.clipboardReader});
  // Copies made here are shelved under this machine's name; the bridge
  // holds the shelf, not the kit.
  clipboard_->onShelfCopy = [intake = shelf_.intake, names = env_->hostNames()](ShelfCopy copy) {
    intake->takeFromThisMac(std::move(copy), MacName::current(*names));
  };
  clipboard_->onShelfFromPhone = [intake = shelf_.intake](ShelfCopy copy, const std::string& from) {
    intake->takeFromPhone(std::move(copy), from);
  };
}

void HostKit::makePeerLinks() {
  const auto& peers = services_.peers;
  if (!peers.linkID || !peers.store) return;
  const auto& queues = services_.queues;
  peerLinks_ = PeerLinks::make({queues.main,
                                queues.shelfFile,
                                services_.clock,
                                env_->webSocketDialer(queues.pool),
                                peers.store,
                                shelf_.intake,
                                *peers.linkID,
                                [allowed = localAllowed_] { return allowed->load(); },
                                {}});
  // Another Veru whose shelf we reach is told so in the device's peer list,
  // and every listener hears it.
  peerLinks_->onLive = [service = std::weak_ptr<ShelfService>(shelfService_),
                        observers = observers_](const std::set<std::string>& live) {
    if (auto held = service.lock()) held->setPeersLive(live);
    observers->peersLive(live);
  };
  peerLinks_->onChange = [observers = observers_] { observers->peersChanged(); };
}

void HostKit::startPeerLinks() {
  if (peerLinks_) peerLinks_->start();
}

void HostKit::stopPeerLinks() {
  if (peerLinks_) peerLinks_->stop();
}

std::shared_ptr<api::HostKit> api::HostKit::make(Services services) { return qel::HostKit::make(std::move(services)); }

std::shared_ptr<HostKit> HostKit::make(Services services) {
  return std::shared_ptr<HostKit>(new HostKit(std::move(services)));
}

HostKit::HostKit(Services services)
    : services_(std::move(services)),
      env_(services_.environment),
      tokens_(std::make_shared<TokenStore>(env_->keychain())),
      selection_(std::make_shared<DisplaySelection>(env_->displayServices())),
      poster_(env_->eventPoster()),
      keyboards_(env_->keyboardHardware()),
      quiet_(std::make_shared<MacQuiet>(env_->outputMute(), env_->defaults())),
      observers_(HostObservers::make(services_.queues.main)),
      localAllowed_(std::make_shared<std::atomic<bool>>(services_.allowLocal)) {
  // Each step uses only what the steps before it made.
  makeInput();
  makeScreen();
  makeShelf();
  makeWake();
  describe();
  makeClipboard();
  makeServer();
  makeShelfService();
  makeSession();
  makePeerLinks();
  makeFeatures();
  joinClipboards();
  makeDoors();
}

void HostKit::makeInput() {
  const auto& queues = services_.queues;
  auto spaces = env_->spaces();
  systemActions_ = std::make_shared<SystemActions>(SystemActions::Services{
      poster_, spaces, env_->workspace(), env_->screenLocker(), queues.worker, services_.clock});
  input_ = InputInjector::make({queues.input, queues.main, services_.clock, poster_, keyboards_, env_->inputSources(),
                                [selection = selection_] { return selection->bounds(); },
                                [actions = systemActions_](tavrin::SystemAction action, SpaceSwitcher& switcher) {
                                  actions->perform(action, switcher);
                                },
                                spaces});
}

void HostKit::makeScreen() {
  const Parts parts{services_.queues, services_.clock, env_, selection_};
  auto screen = services_.makeScreen ? services_.makeScreen(parts) : defaultScreen(parts);
  screen_ = std::move(screen.streaming);
  capture_ = std::move(screen.capture);
  joinCapture();
  // One cursor source follows the pointer for the drawn pointer, the cursor
  // messages and the cursor shapes alike.
  if (auto cursors = env_->cursorSource()) shapeWatcher_ = CursorShapeWatcher::make(cursors, services_.queues.main);
}

void HostKit::makeWake() {
  tailnet_ = services_.tailscaleCandidates.empty()
                 ? std::make_shared<TailnetPeers>(env_->childProcess())
                 : std::make_shared<TailnetPeers>(env_->childProcess(), services_.tailscaleCandidates);
  wakeSender_ = std::make_shared<WakeSender>(env_->networkInterfaces(), env_->udpSender());
  wakeSetting_ = WakeSetting::make({services_.sysfs, env_->networkInterfaces(), services_.queues.worker});
}

void HostKit::describe() {
  description_ = std::make_shared<HostDescription>(
      HostDescription::Services{selection_, keyboards_, systemActions_, env_->displayConfiguration()});
  // A curtain is offered where there is one, before waking others.
  if (services_.curtain) {
    description_->add("curtain", [](tavrin::HostInfo& info) {
      if (info.actions) info.actions->emplace_back(rawValue(tavrin::HostFeature::curtain));
    });
  }
  // Shelf connections answer wake requests; the device offers waking others
  // from what this machine's network and wake setting are now.
  description_->add("wake", [interfaces = env_->networkInterfaces(), setting = wakeSetting_](tavrin::HostInfo& info) {
    if (info.actions) info.actions->emplace_back("wake");
    info.network = LocalNetwork::current(*interfaces);
    info.wakeArmed = setting->armed();
    info.laptop = setting->laptop();
  });
}

void HostKit::makeServer() {
  RemoteServer::Setup server;
  server.options.port = services_.port;
  server.tailscaleAddress = [interfaces = env_->networkInterfaces()] { return Net::tailscaleIPv4(*interfaces); };
  const auto& queues = services_.queues;
  server_ =
      RemoteServer::make({queues.server, queues.main, services_.clock, env_->webSocketNetwork(queues.pool), observers_},
                         std::move(server));
}

void HostKit::makeShelfService() {
  const auto& queues = services_.queues;
  // The same port serves shelf connections: the device's with the token,
  // another Veru's with a pass.
  shelfService_ = ShelfService::make({.server = server_,
                                      .thumbQueue = queues.shelfThumb,
                                      .fileQueue = queues.shelfFile,
                                      .pictureQueue = queues.shelfImage,
                                      .wakeQueue = queues.wake,
                                      .freeBytes = {},
                                      .shelf = shelf_,
                                      .peerStore = services_.peers.store,
                                      .linkID = services_.peers.linkID,
                                      .hostName = [names = env_->hostNames()] { return MacName::current(*names); },
                                      .onPeerAsk = services_.askToShare,
                                      .wake = wakeSender_,
                                      .wakeAllowed = services_.wakeAllowed});
  shelfService_->setOnShelfArrival(
      [observers = observers_](const tavrin::ShelfItem& item, std::optional<std::filesystem::path> saved) {
        observers->shelfArrival(item, saved);
      });
  shelfService_->setOnShelfCopy([observers = observers_](const std::string& id) { observers->copyAsked(id); });
  shelf_.ledger->addObserver([observers = std::weak_ptr<HostObservers>(observers_)] {
    if (auto held = observers.lock()) held->shelfChanged();
  });
}

void HostKit::makeSession() {
  const auto& queues = services_.queues;
  auto info = [description = description_] { return description->describe(); };
  session_ = DeviceSession::make({.server = server_,
                                  .screen = screen_,
                                  .input = input_,
                                  .lockAfter = services_.lockAfter,
                                  .selection = selection_,
                                  .tailnet = tailnet_,
                                  .worker = queues.worker,
                                  .hostInfo = info,
                                  .fitAllowed = [] { return true; }});
  // Only admission reads the token and the passes.
  admission_ = Admission::make({server_, [tokens = tokens_] { return tokens->token(); }, services_.peers.store,
                                tavrin::weakly(session_, &DeviceSession::admit),
                                tavrin::weakly(shelfService_, &ShelfService::admit)});
}

void HostKit::makeFeatures() {
  const auto& queues = services_.queues;
  // The features in the order the session calls them.
  relays_ = SessionRelays::make(session_);
  curtainControl_ = CurtainControl::make(session_, {services_.curtain, services_.curtainAllowed});
  fit_ = DisplayFit::make({selection_, env_->displayConfiguration(), env_->displayServices(), queues.main});
  fitControl_ = FitControl::make(session_, fit_);
  // A device sees the displays as they are now: a new description and a
  // fresh stream once they changed.
  displayWatch_ =
      DisplayWatch::make(queues.main, env_->displayServices(), [fit = std::weak_ptr<FitControl>(fitControl_)] {
        if (auto control = fit.lock()) control->displaysChanged();
      });
  auto position = [cursors = env_->cursorSource(), selection = selection_]() -> std::optional<platform::Point> {
    const auto at = cursors ? cursors->pointerLocation() : std::nullopt;
    if (!at) return std::nullopt;
    return InputInjector::normalizedCursor(platform::Point{at->x, at->y}, selection->bounds());
  };
  auto info = [description = description_] { return description->describe(); };
  wiring_ = StreamWiring::make({server_, session_, info, position, shapeWatcher_});
  wiring_->setMacSound([quiet = quiet_, worker = queues.worker](bool keepQuiet) {
    // The mute lands before the capture stops and gives the streams back
    // to the speakers: not one sample reaches them after the device went.
    // It is a few calls to the sound server, each with a short deadline.
    if (keepQuiet) {
      quiet->keepQuiet();
      return;
    }
    worker->post([quiet] { quiet->giveBack(); });
  });
}

void HostKit::makeDoors() {
  // The door and the kit change the flag the same way; the door's closure
  // keeps none of the kit alive.
  allowLocal_ = [allowed = localAllowed_, server = std::weak_ptr<RemoteServer>(server_),
                 links = std::weak_ptr<PeerLinks>(peerLinks_), main = services_.queues.main](bool allow) {
    if (allowed->exchange(allow) == allow) return;
    if (auto held = server.lock()) held->setLocalAllowed(allow);
    main->post([links] {
      if (auto held = links.lock()) held->reconsider();
    });
  };
  shelfAccess_ = std::make_shared<KitShelfAccess>(shelf_, clipboard_, env_->hostNames());
  if (peerLinks_) peerShelves_ = std::make_shared<KitPeerShelves>(peerLinks_);
  deviceClipboard_ = std::make_shared<KitDeviceClipboard>(clipboardExchange_);
  pairing_ =
      std::make_shared<KitPairing>(tokens_, server_, env_->hostNames(), KitPairing::Local{localAllowed_, allowLocal_});
  status_ = std::make_shared<KitStatus>(KitStatus::Parts{services_.queues.main, env_->networkInterfaces(), tokens_,
                                                         description_, observers_, env_, poster_, fitControl_, relays_,
                                                         env_->hostNames(), services_.queues.worker, wakeSender_});
}

std::shared_ptr<api::ShelfAccess> HostKit::shelfAccess() { return shelfAccess_; }

std::shared_ptr<api::PeerShelves> HostKit::peerShelves() { return peerShelves_; }

std::shared_ptr<api::DeviceClipboard> HostKit::deviceClipboard() { return deviceClipboard_; }

std::shared_ptr<api::Pairing> HostKit::pairing() { return pairing_; }

std::shared_ptr<api::HostStatus> HostKit::hostStatus() { return status_; }

void HostKit::joinCapture() {
  const auto& capture = capture_;
  if (!capture) return;
  // Before any capture starts: the hidden windows stay out of the picture.
  if (services_.hiddenWindows) capture->setHiddenWindows(services_.hiddenWindows);
  capture->setOnMutingChanged([observers = observers_, quiet = quiet_, worker = services_.queues.worker](bool muting) {
    // The capture's own mute takes over: one this application left after
    // an earlier device is given back first.
    if (muting) worker->post([quiet] { quiet->giveBack(); });
    observers->mutingChanged(muting);
  });
  capture->setOnPlayingChanged([observers = observers_](bool playing) { observers->playingChanged(playing); });
}

void HostKit::joinClipboards() {
  // Each side holds the other weakly: what arrives after the kit is gone
  // goes nowhere, and the bridge then hears that the device wants no pictures.
  ClipboardExchange::FromPhone fromPhone;
  if (clipboard_) {
    std::weak_ptr<ClipboardBridge> bridge = clipboard_;
    fromPhone.text = [bridge](const std::string& text, const std::string& from) {
      if (auto held = bridge.lock()) held->setFromPhone(text, from);
    };
    fromPhone.image = [bridge](const tavrin::Bytes& bytes, tavrin::ClipImageFormat, const std::string& from) {
      if (auto held = bridge.lock()) held->setFromPhone(bytes, from);
    };
  }
  clipboardExchange_ = ClipboardExchange::make(session_, std::move(fromPhone));
  if (!clipboard_) return;
  clipboard_->onCopy = tavrin::weakly(clipboardExchange_, &ClipboardExchange::sendClipboard);
  clipboard_->onImage = tavrin::weakly(clipboardExchange_, &ClipboardExchange::sendClipboardImage);
  clipboard_->wantsImages = tavrin::weaklyOr(clipboardExchange_, false, &ClipboardExchange::acceptsImages);
}

HostKit::~HostKit() { stop(); }

void HostKit::addObserver(std::weak_ptr<HostEvents> observer) { observers_->add(std::move(observer)); }

void HostKit::watchInputSource() {
  auto sources = env_->inputSources();
  if (!sources) return;
  InputSource::watch(sources, services_.queues.main, [relays = std::weak_ptr<SessionRelays>(relays_)](bool japanese) {
    if (auto held = relays.lock()) held->setInputJapanese(japanese);
  });
  relays_->setInputJapanese(InputSource::isJapanese(*sources));
}

void HostKit::displaysChanged() { displayWatch_->lookNow(); }

void HostKit::announce(const std::string& host) {
  std::function<void(const std::string&)> ready;
  {
    std::lock_guard lock(mutex_);
    if (announced_ || stopped_) return;
    announced_ = true;
    ready = std::move(ready_);
  }
  const auto text = pairing_->connectionLink(host);
  if (!text) {
    Log::info("the token could not be read; no device can connect");
    return;
  }
  if (ready) services_.queues.main->post([ready, text = *text] { ready(text); });
}

void HostKit::start(std::function<void(const std::string& link)> ready) {
  const auto tailscale = Net::tailscaleIPv4(*env_->networkInterfaces());
  {
    std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
    // The link names the Tailscale address where there is one.
    announcedHost_ = tailscale ? *tailscale : (localAllowed_->load() ? "127.0.0.1" : "");
    waitingForTailscale_ = tailscale.has_value();
    waitingForLoopback_ = localAllowed_->load();
  }
  server_->onListen(tavrin::weakly(this, &HostKit::listened));
  server_->start();
  displayWatch_->start();
  wakeSetting_->watch();
  if (clipboard_) {
    services_.queues.main->post([bridge = clipboard_] { bridge->start(ClipboardBridge::pollInterval); });
  }
  // The address read above: the interfaces are listed once per start.
  status_->reportAddress(tailscale);
  const bool allowLocal = localAllowed_->load();
  if (allowLocal) server_->setLocalAllowed(true);
  if (!tailscale && !allowLocal) {
    Log::info(
        "no Tailscale address and local connections are not allowed (TAVRIN_ALLOW_LOCAL=1): no device can connect");
    // Nothing to listen on is no failure to listen.
    reportListening(true);
  }
}

void HostKit::listened(const RemoteServer::ListenEvent& event) {
  const bool loopback = event.host == "127.0.0.1";
  bool starting = false;
  bool report = true;
  {
    std::lock_guard lock(mutex_);
    if (event.kind == RemoteServer::ListenEvent::Kind::failed) {
      listenProblems_[event.host] = listenProblemLine(event.host, event.error);
    } else {
      listenProblems_.erase(event.host);
    }
    // The start's first attempts end once both addresses it asked for have
    // been tried, whatever the address the refresh found meanwhile.
    if (waitingForLoopback_ || waitingForTailscale_) {
      (loopback ? waitingForLoopback_ : waitingForTailscale_) = false;
      starting = !waitingForLoopback_ && !waitingForTailscale_;
      report = starting;
    }
  }
  if (report) reportListening(starting);
  if (event.kind == RemoteServer::ListenEvent::Kind::listening && event.host == announcedHost_) announce(event.host);
}

void HostKit::reportListening(bool starting) {
  std::vector<std::string> problems;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [host, line] : listenProblems_) problems.push_back(line);
    if (!starting && problems == reportedProblems_) return;
    reportedProblems_ = problems;
  }
  observers_->listening(problems, starting);
}

void HostKit::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  displayWatch_->stop();
  if (clipboard_) services_.queues.main->post([bridge = clipboard_] { bridge->stop(); });
  // A read another program holds up ends now, not at its time limit: the
  // pool's stop joins the worker that waits for it.
  if (const auto& reader = services_.desktop.clipboardReader) reader->close();
  server_->stop();
  // Whatever the departure left running: the capture, the cursor timer.
  auto leftRunning = [this] {
    wiring_->stopCursorUpdates();
    if (screen_) screen_->stop();
  };
  if (services_.queues.server->isCurrent()) {
    leftRunning();
  } else {
    std::promise<void> done;
    services_.queues.server->post([&] {
      leftRunning();
      done.set_value();
    });
    done.get_future().wait();
  }
  input_->releaseAll();
}

void HostKit::setLocked(bool locked) { relays_->setLocked(locked); }

void HostKit::setInputJapanese(bool japanese) { relays_->setInputJapanese(japanese); }

void HostKit::setMuteMac(bool mute) {
  if (capture_) capture_->setMuteMac(mute);
  if (!mute) giveMacSoundBack();
}

void HostKit::lockMac() {
  services_.queues.worker->post([locker = env_->screenLocker()] { ScreenLock::lockNow(locker.get()); });
}

namespace {

constexpr int macSoundTries = 60;
constexpr double macSoundRetryPause = 1.0;

// At a launch the sound server may not be reached yet (its connection is
// made in the background): the remembered output is tried again a while,
// and left for the next launch after that.
void giveBackOnceReadable(std::shared_ptr<MacQuiet> quiet, std::weak_ptr<tavrin::Queue> worker, int triesLeft) {
  auto queue = worker.lock();
  if (!queue) return;
  queue->postAfter(triesLeft == macSoundTries ? 0 : macSoundRetryPause, [quiet, worker, triesLeft] {
    if (!quiet->giveBack() && triesLeft > 1) giveBackOnceReadable(quiet, worker, triesLeft - 1);
  });
}

}  // namespace

void HostKit::giveMacSoundBack() { giveBackOnceReadable(quiet_, services_.queues.worker, macSoundTries); }

void HostKit::setLocalAllowed(bool allowed) { allowLocal_(allowed); }

void HostKit::relabelSavedSecret() { tokens_->relabelSavedSecret(); }

void HostKit::startFileNotices() {
  if (fileNotices_) return;
  const auto& linkID = services_.peers.linkID;
  if (!linkID) {
    Log::info("file notice: no link identity; phones cannot register");
    return;
  }
  const auto& queues = services_.queues;
  fileNotices_ =
      FileNoticeSender::make(queues.fileNotice, services_.clock, env_->keychain(), env_->httpClient(queues.pool),
                             std::string(tavrin::FileNotice::builtRelayBase()), *linkID);
  shelfService_->setFileNotice(tavrin::weakly(fileNotices_, &FileNoticeSender::registerPhone));
}

void HostKit::filesAdded(std::vector<tavrin::ShelfItem> items) {
  if (fileNotices_) fileNotices_->arrived(std::move(items));
}

void HostKit::setShelfChoices(bool keepsThisMacsCopies, std::optional<std::filesystem::path> saveFolder,
                              bool asksEachTime) {
  shelf_.intake->setKeepsThisMacsCopies(keepsThisMacsCopies);
  shelf_.saving->setChosenFolder(std::move(saveFolder));
  shelf_.saving->setAsksEachTime(asksEachTime);
}

void HostKit::refreshHiddenWindows(std::function<void()> done) {
  if (capture_) {
    capture_->refreshHiddenWindows(std::move(done));
  } else if (done) {
    done();
  }
}

}  // namespace qel
