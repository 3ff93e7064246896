#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/audio_player.h"
#include "client/client_settings.h"
#include "client/display_choice.h"
#include "client/h264_display.h"
#include "client/h264_session_observer.h"
#include "client/input_latency.h"
#include "client/remote_status.h"
#include "core/client_message.h"
#include "core/clip_assembler.h"
#include "core/clip_chunk.h"
#include "core/clock.h"
#include "core/connection_target.h"
#include "core/fit_size.h"
#include "core/fit_state.h"
#include "core/host_info.h"
#include "core/quality_preset.h"
#include "core/queue.h"
#include "core/server_message.h"
#include "core/tailnet_peer.h"
#include "platform/network_path_monitor.h"
#include "platform/video_renderer.h"
#include "platform/web_socket_client.h"

namespace tavrin::client {

// The device's client of one host's screen stream: one WebSocket connection
// that carries the greeting, every control message and the video, sound and
// picture frames. It acknowledges every video frame, keeps one text frame in
// flight (merging pointer traffic behind it), keeps the link alive with a
// watchdog, reconnects with back-off and stops for good when the host says
// so. Everything runs on the main queue handed in; callbacks are called there.
class H264Session : public std::enable_shared_from_this<H264Session> {
 public:
  struct Services {
    tavrin::QueuePtr main;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::WebSocketDialer> dialer;
    // Nothing: the network counts as never expensive.
    std::shared_ptr<platform::NetworkPathMonitorFactory> paths;
    // The sound player's own serial queue ("tavrin.audio.play"; nothing: the
    // main queue), its decoders and its output. Without decoders or an
    // output no sound is played.
    tavrin::QueuePtr audioQueue;
    std::shared_ptr<platform::AacDecoderFactory> audioDecoders;
    std::shared_ptr<platform::SoundOutput> soundOutput;
    // The user's documents folder, where the latency reports go (in the
    // folder "latency"); empty: no reports are written.
    std::filesystem::path documents{};
  };

  // Does not connect. Call on the main queue.
  static std::shared_ptr<H264Session> make(Services services, ConnectionTarget target,
                                           std::shared_ptr<ClientSettings> settings,
                                           std::shared_ptr<platform::VideoRenderer> renderer);
  ~H264Session();
  H264Session(const H264Session&) = delete;
  H264Session& operator=(const H264Session&) = delete;

  // The one listener, held weakly: the screen that shows the session owns
  // it and keeps it alive as long as it wants events. Set it before
  // connecting; its events come on the main queue.
  void setObserver(std::weak_ptr<H264SessionObserver> observer) { observer_ = std::move(observer); }

  // Ask the host for pointer pictures in the next greeting.
  bool wantsCursorShapes = false;
  // A host name to dial instead of the target's host (same port).
  std::optional<std::string> dialHost;

  void connect();
  // Clears a stop for good and the back-off, drops the connection and connects again.
  void retry();
  // Ends the connection: close code 1000 when the user leaves, 1001 otherwise.
  void disconnect(bool leaving);
  // Queues one message for the host; dropped while there is no connection,
  // and when it does not encode or is larger than the host takes (it would
  // close the connection).
  void send(ClientMessage message);
  // Writes (text frames and picture pieces) waiting this long since the
  // connection last took one count as a broken connection: nothing else
  // would notice a host that stopped reading. A slow link that keeps taking
  // them is not broken.
  static constexpr double writeStallLimit = 10;
  // Re-reads the settings and sends what changed.
  void settingsChanged();

  // Session features.
  void setFit(std::optional<FitSize> size);
  void setCurtain(bool on, bool blockInput);
  void setSoundPaused(bool paused);
  void setSoundHushed(bool hushed);
  // Sends a clipboard picture to the host in pieces of at most 32 KiB, one
  // every 0.05 s at most and each once the connection has taken the one
  // before (so the session's own messages never wait behind more than one
  // piece), replacing an upload in progress; the observer's imageUpload tells the
  // progress of a picture of more than one piece. False when nothing is
  // sent: no greeted connection, pictures not shared here (or not on this
  // network), or bytes empty or over 10 MiB.
  static constexpr double imagePieceInterval = 0.05;
  bool sendClipboardImage(const Bytes& bytes, ClipImageFormat format);
  // The host's displays to offer: none without a greeting or with fewer than
  // two; "all" first when the host shows them side by side.
  std::vector<DisplayChoice> displayChoices() const;
  // The key of the display the host says it shows; empty before a greeting.
  std::string currentDisplayKey() const;

  // Readable state.
  const ConnectionTarget& target() const { return target_; }
  H264Display& display() { return *display_; }
  AudioPlayer& audio() { return *audio_; }
  bool stoppedOnPurpose() const { return stoppedForGood_; }
  bool canFit() const { return canFit_; }
  const std::optional<FitSize>& fitSize() const { return fitSize_; }
  bool soundPaused() const { return soundPaused_; }
  bool soundHushed() const { return soundHushed_; }
  // The last curtain request: on, and whether it blocks the host's input.
  std::pair<bool, bool> curtainWish() const { return {curtainOn_, curtainBlocksInput_}; }
  std::optional<bool> inputJapanese() const { return inputJapanese_; }
  const std::map<std::string, Bytes>& cursorShapes() const { return cursorShapes_; }
  const std::optional<HostInfo>& hostInfo() const { return hostInfo_; }
  std::optional<int> roundTripMs() const { return roundTripMs_; }
  QualityPreset appliedPreset() const { return appliedPreset_; }
  bool connected() const { return task_ != nullptr; }

 private:
  H264Session(Services services, ConnectionTarget target, std::shared_ptr<ClientSettings> settings,
              std::shared_ptr<platform::VideoRenderer> renderer);

  void open();
  void tearDown(bool leaving);
  void failed();
  void scheduleReconnect();
  void stopForGood(const std::string& text);
  void startWatchdog();
  void tick();
  void pump();
  bool writing() const { return sendInFlight_ || pieceInFlight_; }
  // Before a write is handed to the connection.
  void handingWrite();
  static std::optional<ClientMessage> merge(const ClientMessage& last, const ClientMessage& next);
  void received(std::vector<uint8_t> data, platform::WebSocketOpcode opcode);
  void handle(const ServerMessage& message);
  void greeted(const HostInfo& info);
  void handleVideo(const std::vector<uint8_t>& data);
  void handleCursorShape(const ServerMessage::CursorShape& shape);
  void needKeyFrame();
  void pathChanged(bool expensive);
  void applyQualityIfNeeded();
  void applyAudioIfNeeded();
  void applyImagesIfNeeded();
  void setInputJapanese(std::optional<bool> value);
  bool imagesAllowed() const;
  void sendImagePiece();
  void stopImageUpload();
  void receivedImagePiece(const std::vector<uint8_t>& data);
  bool showsAllOffered() const;
  uint32_t wantedDisplay() const;
  std::optional<uint32_t> shownID(uint32_t id) const;
  double maxSoundDelay() const;
  double uptime() const { return clock_->uptime(); }
  // Hands one event to the listener, if it is still there.
  template <class Tell>
  void tell(Tell&& event) {
    if (auto observer = observer_.lock()) event(*observer);
  }

 public:
  static std::string describe(const std::string& code);

 private:
  tavrin::QueuePtr main_;
  tavrin::ClockPtr clock_;
  std::filesystem::path documents_;
  std::shared_ptr<platform::WebSocketDialer> dialer_;
  std::shared_ptr<platform::NetworkPathMonitor> pathMonitor_;
  ConnectionTarget target_;
  std::shared_ptr<ClientSettings> settings_;
  std::unique_ptr<H264Display> display_;
  std::shared_ptr<AudioPlayer> audio_;
  std::weak_ptr<H264SessionObserver> observer_;

  std::map<std::string, Bytes> cursorShapes_;
  std::optional<FitSize> fitSize_;
  std::optional<FitSize> sentFit_;
  bool canFit_ = false;
  bool curtainOn_ = false;
  bool curtainBlocksInput_ = false;
  std::optional<bool> inputJapanese_;
  std::optional<bool> sentClipboardSharing_;
  std::optional<bool> sentImages_;
  std::optional<HostInfo> hostInfo_;
  uint32_t sentDisplay_ = 0;
  int sentAudio_ = 0;
  bool soundPaused_ = false;
  bool soundHushed_ = false;
  std::deque<ClipChunk> outgoingImage_;
  size_t outgoingPieces_ = 0;
  tavrin::TaskHandle imageTimer_;
  uint32_t nextTransfer_ = 0;
  ClipAssembler incomingImage_;

  std::shared_ptr<platform::WebSocketClientConnection> task_;
  uint64_t generation_ = 0;
  bool wantsConnection_ = false;
  bool stoppedForGood_ = false;
  int attempts_ = 0;
  tavrin::TaskHandle retryWork_;
  // Messages with their encoded text, waiting for the frame in flight.
  struct Outgoing {
    ClientMessage message;
    std::string text;
  };
  std::deque<Outgoing> outbox_;
  // The text frame and the picture piece handed to the connection and not
  // yet taken, and when it last took a write or, when it had none to take,
  // was handed one: what the stall rule measures from.
  bool sendInFlight_ = false;
  bool pieceInFlight_ = false;
  double writeProgress_ = 0;
  bool expensiveNetwork_ = false;
  QualityPreset appliedPreset_ = QualityPreset::home;
  std::optional<KeyboardLayoutKind> sentLayout_;
  int lastVideoWidth_ = 0;
  int lastVideoHeight_ = 0;
  double lastKeyFrameRequest_ = 0;
  tavrin::TaskHandle watchdog_;
  double lastReceived_ = 0;
  int framesThisPeriod_ = 0;
  int64_t bytesThisPeriod_ = 0;
  double periodStart_ = 0;
  std::optional<int> roundTripMs_;
  InputLatency latency_;
  double latencyStart_ = 0;
  std::string latencyHost_;
};

}  // namespace tavrin::client
