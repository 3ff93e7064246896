#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/host_info.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_stream.h"
#include "hostkit/stream/cursor_shape_sender.h"
#include "hostkit/stream/cursor_shape_watcher.h"
#include "platform/input_event.h"

namespace tavrin {
struct VideoFrame;
struct AudioPacket;
}  // namespace tavrin

namespace qel {

// Connects the capture to the active device: starts it with the device's
// stream configuration, turns its frames and sound packets into binary
// messages on the direct path, restarts a capture that stopped by itself,
// watches for a stream that shows nothing just after a display change,
// counts the traffic, reports whether sound is sent, and sends the pointer's
// position (and, to devices that draw it, its shape).
//
// The session's stream: its state lives here. Everything runs on the
// server queue; the capture's callbacks come on its own threads and move
// there before touching anything.
class StreamWiring : public SessionStream, public std::enable_shared_from_this<StreamWiring> {
 public:
  // A start this soon after a fit or display change is watched for a picture.
  static constexpr double fitWatchWindow = 15;
  static constexpr double noPictureDelay = 2.5;
  static constexpr double restartDelay = 1;
  // At most one automatic restart in this time.
  static constexpr double restartSpacing = 10;
  static constexpr double trafficWindow = 5;
  static constexpr double cursorInterval = 1.0 / 30;

  struct Setup {
    std::shared_ptr<RemoteServer> server;
    std::shared_ptr<DeviceSession> session;
    std::function<tavrin::HostInfo()> hostInfo;
    // The pointer as fractions (0...1) of the shown display; nothing when it
    // cannot tell. Called on the server queue; must answer at once.
    std::function<std::optional<platform::Point>()> cursorPosition;
    // Optional: without one no device receives cursor shapes.
    std::shared_ptr<CursorShapeWatcher> shapeWatcher;
  };

  // Makes the wiring and hands it to the session as its stream. The session
  // holds it weakly: the caller keeps it.
  static std::shared_ptr<StreamWiring> make(Setup setup);

  // The session's stream calls.
  void start(const std::shared_ptr<Peer>& peer, const tavrin::StreamConfig& config) override {
    startStream(peer, config, 1);
  }
  void startCursor(const std::shared_ptr<Peer>& peer, bool shapes) override;
  void stopCursor() override { stopCursorUpdates(); }
  void applyAudio(const std::shared_ptr<Peer>& peer) override;
  void reportSound() override;
  void pictureShown() override;
  void keepMacQuiet() override {
    if (macSound_) macSound_(true);
  }
  void giveMacSoundBack() override {
    if (macSound_) macSound_(false);
  }
  // What keeps this machine's sound muted after the device went (true) or
  // gives it back (false); called on the server queue. Keeping quiet is
  // done there and then, before the capture stops (a few quick calls to the
  // sound server); giving back is handed on. Set once, before the server
  // starts.
  void setMacSound(std::function<void(bool keepQuiet)> macSound) { macSound_ = std::move(macSound); }

  void startStream(const std::shared_ptr<Peer>& peer, const tavrin::StreamConfig& config, int tries);
  void logTraffic();
  void startCursorUpdates();
  void stopCursorUpdates();
  void startShapeUpdates(const std::shared_ptr<Peer>& peer);

  // Server-queue state.
  bool soundReported() const { return soundReported_; }
  const std::optional<platform::Point>& lastCursor() const { return lastCursor_; }
  // Remakes of the fit since the last picture, because a fitted stream
  // showed none.
  int64_t fitRemakes() const { return fitRemakes_; }

 private:
  explicit StreamWiring(Setup setup);

  bool isActive(const std::shared_ptr<Peer>& peer) const { return peer && peer == server_->active(); }
  // Runs `work` on the server queue with this wiring and the peer, if both
  // still exist and the peer is the active device.
  void onServerQueue(const std::weak_ptr<Peer>& peer,
                     std::function<void(StreamWiring&, const std::shared_ptr<Peer>&)> work, double delay = 0);
  // The same for what a queue of the capture hands on as the last thing an
  // item does (a sound packet, some fifty a second): the thread that made
  // it sends it too, rather than waking another for each.
  void nextOnServerQueue(const std::weak_ptr<Peer>& peer,
                         std::function<void(StreamWiring&, const std::shared_ptr<Peer>&)> work);
  // `work` as the server queue runs it: only for the active device.
  std::function<void()> forActive(const std::weak_ptr<Peer>& peer,
                                  std::function<void(StreamWiring&, const std::shared_ptr<Peer>&)> work);
  void checkPicture(const std::shared_ptr<Peer>& peer, int64_t start, int tries);
  // A frame's wire bytes; nothing for one that does not fit the layout.
  void frame(const std::shared_ptr<Peer>& peer, std::optional<Peer::Bytes> bytes);
  void captureError(const std::shared_ptr<Peer>& peer, const std::string& reason);
  void packet(const std::shared_ptr<Peer>& peer, const tavrin::AudioPacket& packet);
  void cursorTick();
  const std::shared_ptr<ScreenStreaming>& screen() const { return screen_; }
  double uptime() const { return server_->clock()->uptime(); }

  Setup setup_;
  std::shared_ptr<RemoteServer> server_;
  std::weak_ptr<DeviceSession> session_;

  bool soundReported_ = false;
  int64_t fitRemakes_ = 0;
  double lastCaptureRestart_ = 0;  // uptime of the last automatic capture restart
  uint64_t sentVideoBytes_ = 0;
  uint64_t largestFrame_ = 0;
  uint64_t sentAudioPackets_ = 0;
  double diagnosticsStart_ = 0;
  tavrin::TaskHandle cursorTimer_;
  std::optional<platform::Point> lastCursor_;
  CursorShapeSender shapeSender_;
  std::function<void(bool)> macSound_;
};

}  // namespace qel
