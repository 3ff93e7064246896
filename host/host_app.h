#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/host_info.h"
#include "host/curtain_windows.h"
#include "host/host_settings.h"
#include "hostkit/curtain_control.h"
#include "hostkit/cursor_shape_watcher.h"
#include "hostkit/device_session.h"
#include "hostkit/display_fit.h"
#include "hostkit/display_selection.h"
#include "hostkit/fit_control.h"
#include "hostkit/host_queues.h"
#include "hostkit/input_injector.h"
#include "hostkit/remote_server.h"
#include "hostkit/screen_capture.h"
#include "hostkit/screen_streaming.h"
#include "hostkit/session_relays.h"
#include "hostkit/stream_wiring.h"
#include "hostkit/token_store.h"
#include "platform/environment.h"

namespace qel::app {

// The composition root of the host process: makes the environment's
// services, the token store, the session server with its device session and
// stream wiring, the input injector and the capture, and runs them until
// stop(). Subsystems that are not built yet (the curtain itself, shelf, lock
// and input-source watching, settings) are left out, so the server refuses or
// ignores what needs them: a curtain request is answered "failed".
class HostApp {
 public:
  // What a capture is made from.
  struct Parts {
    HostQueues queues;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::Environment> environment;
    std::shared_ptr<DisplaySelection> selection;
  };
  // Makes the capture; nothing streams no picture.
  using ScreenFactory = std::function<std::shared_ptr<ScreenStreaming>(const Parts&)>;

  struct Setup {
    HostSettings settings;
    std::shared_ptr<platform::Environment> environment;
    // Empty: the default capture of this build.
    ScreenFactory makeScreen;
    unsigned threads = 4;
  };

  explicit HostApp(Setup setup);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // The capture this build makes when the setup names none: the screen
  // capture over the environment's capture backend (X11 when a display is
  // reachable, the synthetic screen otherwise).
  static std::shared_ptr<ScreenStreaming> defaultScreen(const Parts& parts);
  // The screen capture over `backend`, with its own queues and pipeline;
  // `encoders` replaces the environment's H.264 encoders when given.
  static std::shared_ptr<ScreenCapture> captureWith(const Parts& parts,
                                                    std::shared_ptr<platform::CaptureBackend> backend,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders = nullptr);

  // Starts listening. `ready` receives the connection link once, on the main
  // queue, as soon as a listener for it stands; it is not called when there
  // is no address to offer (no Tailscale address and local connections not
  // allowed) or no token. The link carries the token: it never goes to the log.
  void start(std::function<void(const std::string& link)> ready);
  // Closes every connection and stops every thread; returns when done. Not
  // from one of the app's own queues. Safe to call twice.
  void stop();

  const std::shared_ptr<RemoteServer>& server() const { return server_; }
  const std::shared_ptr<DeviceSession>& session() const { return session_; }
  const std::shared_ptr<ScreenStreaming>& screen() const { return screen_; }
  const std::shared_ptr<CurtainWindows>& curtainWindows() const { return curtainWindows_; }
  // Where the lock, input-source and sound choices of this machine go.
  const std::shared_ptr<SessionRelays>& relays() const { return relays_; }
  tavrin::QueuePtr serverQueue() const { return queues_.server; }

  // What the device is told about this machine.
  tavrin::HostInfo hostInfo() const;
  // The link for a host and port with the current token, named after this
  // machine; nothing without a token.
  std::optional<std::string> link(const std::string& host, uint16_t port);

 private:
  void announce(const std::string& host, uint16_t port);

  Setup setup_;
  std::shared_ptr<platform::Environment> env_;
  HostQueues queues_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<TokenStore> tokens_;
  std::shared_ptr<DisplaySelection> selection_;
  std::shared_ptr<platform::EventPoster> poster_;
  std::shared_ptr<platform::KeyboardHardware> keyboards_;
  std::shared_ptr<InputInjector> input_;
  std::shared_ptr<ScreenStreaming> screen_;
  std::shared_ptr<CurtainWindows> curtainWindows_ = std::make_shared<CurtainWindows>();
  std::shared_ptr<CursorShapeWatcher> shapeWatcher_;
  std::shared_ptr<RemoteServer> server_;
  std::shared_ptr<DeviceSession> session_;
  std::shared_ptr<StreamWiring> wiring_;
  std::shared_ptr<DisplayFit> fit_;
  std::shared_ptr<FitControl> fitControl_;
  std::shared_ptr<CurtainControl> curtainControl_;
  std::shared_ptr<SessionRelays> relays_;

  std::mutex mutex_;
  bool announced_ = false;
  bool stopped_ = false;
  std::function<void(const std::string&)> ready_;
};

}  // namespace qel::app
