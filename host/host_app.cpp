#include "host/host_app.h"

#include <unistd.h>

#include <future>

#include "core/connection_target.h"
#include "core/log.h"
#include "hostkit/connection_link.h"
#include "hostkit/net.h"
#include "hostkit/screen_capture.h"

namespace qel::app {

using tavrin::Log;

namespace {

std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

std::shared_ptr<ScreenStreaming> HostApp::defaultScreen(const Parts& parts) {
  return captureWith(parts, parts.environment->captureBackend());
}

std::shared_ptr<ScreenCapture> HostApp::captureWith(const Parts& parts,
                                                    std::shared_ptr<platform::CaptureBackend> backend,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders) {
  auto& env = *parts.environment;
  if (!encoders) encoders = env.videoEncoders();
  const auto& queues = parts.queues;
  auto pipeline = std::make_shared<VideoPipeline>(queues.video, parts.clock, std::move(encoders));
  return ScreenCapture::make({queues.capture, queues.audio, queues.main, queues.captureWorker,
                              parts.clock, std::move(backend), parts.selection, env.displayServices(),
                              std::move(pipeline), env.cursorSource(), env.audioConverters(), env.audioSystem()});
}

HostApp::HostApp(Setup setup)
    : setup_(std::move(setup)),
      env_(setup_.environment),
      queues_(HostQueues::make(std::make_shared<tavrin::ThreadPool>(setup_.threads))),
      clock_(std::make_shared<tavrin::SystemClock>()),
      tokens_(std::make_shared<TokenStore>(env_->keychain())),
      selection_(std::make_shared<DisplaySelection>(env_->displayServices())),
      poster_(env_->eventPoster()),
      keyboards_(env_->keyboardHardware()) {
  auto selection = selection_;
  input_ = InputInjector::make({queues_.input, queues_.main, clock_, poster_,
                                keyboards_, env_->inputSources(), [selection] { return selection->bounds(); }, {}});

  const Parts parts{queues_, clock_, env_, selection_};
  screen_ = setup_.makeScreen ? setup_.makeScreen(parts) : defaultScreen(parts);
  // Before any capture starts: the curtain's windows stay out of the picture,
  // and a change of them reaches the one capture.
  if (auto capture = std::dynamic_pointer_cast<ScreenCapture>(screen_)) {
    capture->setHiddenWindows([curtain = std::weak_ptr<CurtainWindows>(curtainWindows_)] {
      auto windows = curtain.lock();
      return windows ? windows->ids() : std::set<uint32_t>{};
    });
    curtainWindows_->setRefreshCapture([weak = std::weak_ptr<ScreenCapture>(capture)](std::function<void()> done) {
      if (auto capture = weak.lock()) {
        capture->refreshHiddenWindows(std::move(done));
      } else if (done) {
        done();
      }
    });
  }
  if (auto cursors = env_->cursorSource()) shapeWatcher_ = CursorShapeWatcher::make(cursors, queues_.main);

  RemoteServer::Setup server;
  server.options.port = setup_.settings.port;
  server.token = [tokens = tokens_] { return tokens->token(); };
  server.screen = screen_;
  server.input = input_;
  server.tailscaleAddress = [interfaces = env_->networkInterfaces()] { return Net::tailscaleIPv4(*interfaces); };
  server.hostName = machineName;
  server_ = RemoteServer::make({queues_.server, queues_.main, clock_, env_->webSocketNetwork(queues_.pool)}, std::move(server));

  auto info = [this] { return hostInfo(); };
  session_ = DeviceSession::make({server_, selection_, nullptr, queues_.worker, info, [] { return true; }});
  fit_ = DisplayFit::make({selection_, env_->displayConfiguration(), env_->displayServices(), queues_.main});
  session_->fit = fit_;
  fitControl_ = FitControl::install(session_);
  curtainControl_ = CurtainControl::make(session_);
  relays_ = SessionRelays::make(session_);
  auto poster = poster_;
  wiring_ = StreamWiring::make({server_, session_, info,
                                [poster, selection] { return InputInjector::normalizedCursor(*poster, selection->bounds()); },
                                shapeWatcher_});
}

HostApp::~HostApp() { stop(); }

tavrin::HostInfo HostApp::hostInfo() const {
  tavrin::HostInfo info;
  const auto bounds = selection_->bounds();
  info.displayWidth = bounds.width;
  info.displayHeight = bounds.height;
  // XTest posts without asking anyone's leave.
  info.accessibilityTrusted = true;
  info.keyboard = InputInjector::physicalKeyboard(keyboards_);
  info.displays = selection_->listed();
  info.displayID = selection_->shownID();
  info.os = "linux";
  return info;
}

std::optional<std::string> HostApp::link(const std::string& host, uint16_t port) {
  const auto token = tokens_->token();
  if (!token) return std::nullopt;
  const auto plain = tavrin::ConnectionTarget{host, port, *token}.shareString();
  return ConnectionLink::named(plain, machineName()).value_or(plain);
}

void HostApp::announce(const std::string& host, uint16_t port) {
  std::function<void(const std::string&)> ready;
  {
    std::lock_guard lock(mutex_);
    if (announced_ || stopped_) return;
    announced_ = true;
    ready = std::move(ready_);
  }
  const auto text = link(host, port);
  if (!text) {
    Log::info("the token could not be read; no device can connect");
    return;
  }
  if (ready) queues_.main->post([ready, text = *text] { ready(text); });
}

void HostApp::start(std::function<void(const std::string& link)> ready) {
  {
    std::lock_guard lock(mutex_);
    ready_ = std::move(ready);
  }
  server_->start();
  const auto tailscale = Net::tailscaleIPv4(*env_->networkInterfaces());
  if (setup_.settings.allowLocal) {
    server_->setLocalAllowed(true, [this, tailscale](std::optional<uint16_t> port) {
      if (!port) {
        Log::info("could not listen on this machine's loopback address");
        if (!tailscale) return;
      }
      if (tailscale) {
        announce(*tailscale, server_->listeningPort(*tailscale).value_or(setup_.settings.port));
      } else {
        announce("127.0.0.1", *port);
      }
    });
  } else if (tailscale) {
    announce(*tailscale, setup_.settings.port);
  } else {
    Log::info("no Tailscale address and local connections are not allowed (TAVRIN_ALLOW_LOCAL=1): no device can connect");
  }
}

void HostApp::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  server_->stop();
  // Whatever the departure left running: the capture, the cursor timer.
  std::promise<void> done;
  queues_.server->post([&] {
    wiring_->stopCursorUpdates();
    if (screen_) screen_->stop();
    done.set_value();
  });
  done.get_future().wait();
  input_->releaseAll();
  queues_.pool->stop();
}

}  // namespace qel::app
