#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "core/text.h"
#include "platform/picture.h"

namespace platform {

// One encoded H.264 access unit.
struct EncodedFrame {
  // Decodable without earlier frames (an IDR picture).
  bool isKey = false;
  // On key frames the stream's sequence and picture parameter sets, without
  // start codes or length prefixes; empty on other frames.
  std::vector<tavrin::Bytes> parameterSets;
  // The picture's NAL units, each preceded by its length as 4 bytes big-endian.
  tavrin::Bytes payload;

  bool operator==(const EncodedFrame&) const = default;
};

// The encoder gave up on this picture with a status (never 0).
struct EncodeFailed {
  int32_t status = 0;
  bool operator==(const EncodeFailed&) const = default;
};

// The encoder dropped the picture, or produced nothing for it.
struct EncodeDropped {
  bool operator==(const EncodeDropped&) const = default;
};

using EncodeOutcome = std::variant<EncodedFrame, EncodeFailed, EncodeDropped>;

struct EncoderStatus {
  // The session was invalidated by its owner.
  static constexpr int32_t invalidSession = -12903;
  // The encoder's output could not be unpacked.
  static constexpr int32_t malfunction = -12912;
};

using EncodeCompletion = std::function<void(EncodeOutcome)>;

// Holds one encode's completion and calls it exactly once, whichever path
// reports first; later firings find nothing. The callback runs outside the lock.
class CallOnce {
 public:
  explicit CallOnce(EncodeCompletion completion) : completion_(std::move(completion)) {}
  void fire(EncodeOutcome outcome) {
    EncodeCompletion taken;
    {
      std::lock_guard lock(mutex_);
      taken = std::move(completion_);
      completion_ = nullptr;
    }
    if (taken) taken(std::move(outcome));
  }

 private:
  std::mutex mutex_;
  EncodeCompletion completion_;
};

struct EncoderSettings {
  int width = 0;
  int height = 0;
  // Average bit rate in megabits per second; must be finite and positive.
  double bitrateMbps = 6.0;
  int fps = 30;

  bool operator==(const EncoderSettings&) const = default;
};

// One real-time H.264 session for one picture size and setting: no frame
// reordering, key frames only on request, BT.709 video-range tags.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;

  // Encodes one NV12 picture of the configured size. Returns at once; the
  // completion runs once, later on the encoder's own thread, or at once on
  // the caller's thread when the encode cannot start. Called one picture at a
  // time from the owner's queue.
  virtual void encode(PicturePtr picture, bool forceKey, EncodeCompletion completion) = 0;

  // Ends the session: encodes not yet started complete with
  // EncodeFailed{invalidSession}, and so does every later encode.
  virtual void invalidate() = 0;

  virtual int width() const = 0;
  virtual int height() const = 0;
};

class VideoEncoderFactory {
 public:
  virtual ~VideoEncoderFactory() = default;
  // A new session, or nothing when none can be made (the reason is logged).
  virtual std::shared_ptr<VideoEncoder> make(const EncoderSettings& settings) = 0;
};

}  // namespace platform
