#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clip_chunk.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/remote_server.h"
#include "hostkit/session/session_feature.h"
#include "hostkit/session/throttled_line.h"

namespace qel {

// This machine's clipboard and the active device's, as a feature of the
// device session. Copies made here go to the device while it wants them:
// texts at once as `clipboard` messages, pictures cut into pieces that a
// timer sends one at a time, paced from the video bit rate so that a large
// picture never crowds out the screen. The device's clipboard messages are
// all taken here: whether it shares its clipboard and wants pictures, and
// the texts it copies, which go to this machine's clipboard and to the
// application's events (its pictures arrive as pieces at the server, which
// hands them over).
//
// The public calls may come from any thread and run on the server queue in
// call order; the state lives there. The session holds the exchange weakly:
// the caller keeps it.
class ClipboardExchange : public SessionFeature, public std::enable_shared_from_this<ClipboardExchange> {
 public:
  using Bytes = std::vector<uint8_t>;

  // Most UTF-8 bytes of a text sent to the device.
  static constexpr size_t maxTextBytes = 48000;
  // Pictures take this share of the video bit rate, never less than the
  // floor; the rate of a stream that has no configuration yet.
  static constexpr double pictureShare = 0.4;
  static constexpr double floorMbps = 1;
  static constexpr double unknownStreamMbps = 6;

  // What the device copied, for this machine's clipboard; called on the
  // main queue, with the device's name, while the exchange exists. Either
  // may be empty.
  struct FromPhone {
    std::function<void(const std::string& text, const std::string& from)> text;
    std::function<void(const Bytes& bytes, tavrin::ClipImageFormat format, const std::string& from)> image;
  };

  // Makes the exchange and registers it with the session and its server.
  static std::shared_ptr<ClipboardExchange> make(const std::shared_ptr<DeviceSession>& session,
                                                 FromPhone fromPhone = {});
  ~ClipboardExchange() override;
  ClipboardExchange(const ClipboardExchange&) = delete;
  ClipboardExchange& operator=(const ClipboardExchange&) = delete;

  // Seconds between two picture pieces: the time one full piece takes at
  // the picture's share of the stream's bit rate.
  static double pieceInterval(const std::optional<tavrin::StreamConfig>& stream);

  // A text copied on this machine. Any thread.
  void sendClipboard(std::string text);
  // A picture copied on this machine, already fitted under
  // ClipImage::maxBytes. Replaces a picture still being sent. Any thread.
  void sendClipboardImage(Bytes bytes, tavrin::ClipImageFormat format);
  // Whether the device wants pictures now: false while none is active or
  // once the session is gone. Any thread; it answers at once.
  bool acceptsImages() const;
  // Whether the active device shares its clipboard. Server queue.
  bool sharing() const { return sharing_; }

  // Server queue: whether pieces are being sent, and how many are left.
  bool sending() const { return timer_.valid(); }
  size_t piecesLeft() const { return outgoing_.size(); }

  // The session's feature calls.
  void activated(const Activation&) override;
  void departed(const Departure&) override;
  bool handle(const tavrin::ClientMessage& message, const std::shared_ptr<Peer>& peer) override;
  void stopOutgoingPictures() override { stopImageTimer(); }

 private:
  ClipboardExchange(const std::shared_ptr<DeviceSession>& session, FromPhone fromPhone);
  // Runs `work` on the server queue with the session, holding the exchange
  // until it has run.
  void onServerQueue(std::function<void(ClipboardExchange&, DeviceSession&)> work);
  void startImageTimer();
  void stopImageTimer();
  void tick();
  void setImagesWanted(bool wanted);
  void fromDevice(const std::string& text);

  std::shared_ptr<RemoteServer> server_;
  std::weak_ptr<DeviceSession> session_;
  const FromPhone fromPhone_;
  std::deque<tavrin::ClipChunk> outgoing_;
  tavrin::TaskHandle timer_;
  bool sharing_ = false;
  mutable std::mutex imageLock_;  // guards imagesWanted_, read from any thread
  bool imagesWanted_ = false;
  // Lines written in answer to a device message: a flood makes one a second.
  ThrottledLine textLine_;
  ThrottledLine imagesLine_;
};

}  // namespace qel
