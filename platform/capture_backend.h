#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_buffer.h"
#include "core/queue.h"
#include "core/rect.h"
#include "platform/display_services.h"
#include "platform/picture.h"

namespace platform {

// Why a capture call failed or a stream stopped: a domain, a code and the
// words a person reads. The codes of the capture domain tell the user's own
// refusal apart from everything else.
struct CaptureError {
  static constexpr const char* captureDomain = "capture";
  // The user declined to let the screen be recorded.
  static constexpr int64_t userDeclined = -3801;
  // The user ended the sharing through the system.
  static constexpr int64_t userStopped = -3817;
  // Anything else the backend could not do.
  static constexpr int64_t failed = -3802;

  std::string domain = captureDomain;
  int64_t code = failed;
  std::string description;

  bool is(int64_t wanted) const { return domain == captureDomain && code == wanted; }
  bool operator==(const CaptureError&) const = default;
};

// The value of a capture call, or why there is none.
template <class T>
struct CaptureResult {
  std::optional<T> value;
  CaptureError error;

  static CaptureResult success(T v) { return {std::move(v), {}}; }
  static CaptureResult failure(CaptureError e) { return {std::nullopt, std::move(e)}; }
  bool ok() const { return value.has_value(); }
};

// A display that can be captured.
struct ShareableDisplay {
  DisplayID id = 0;
  // Pixels of its current mode.
  int width = 0;
  int height = 0;
  // Global rectangle, in points.
  tavrin::Rect frame;
  // Pixels per point.
  double scale = 1;
  // The display this one mirrors; 0 when it mirrors none.
  DisplayID mirrors = 0;
  bool operator==(const ShareableDisplay&) const = default;
};

// An on-screen window, named by its number.
struct ShareableWindow {
  uint32_t number = 0;
  tavrin::Rect frame;
  bool operator==(const ShareableWindow&) const = default;
};

// What can be captured now: displays and on-screen windows, front to back.
struct ShareableContent {
  std::vector<ShareableDisplay> displays;
  std::vector<ShareableWindow> windows;
  bool operator==(const ShareableContent&) const = default;
};

// A whole display less some windows.
struct ContentFilter {
  ShareableDisplay display;
  std::vector<uint32_t> excludedWindows;
  bool operator==(const ContentFilter&) const = default;
};

// What a filter shows: its rectangle in points and pixels per point.
struct ContentInfo {
  tavrin::Rect contentRect;
  double pointPixelScale = 1;
  bool operator==(const ContentInfo&) const = default;
};

// How a stream captures. Pictures are NV12, BT.709, video range.
struct StreamConfiguration {
  int width = 0;
  int height = 0;
  double minimumFrameInterval = 0;
  bool showsCursor = false;
  bool capturesAudio = false;
  int sampleRate = 48000;
  int channelCount = 2;
  bool excludesCurrentProcessAudio = true;
  int queueDepth = 6;
  bool operator==(const StreamConfiguration&) const = default;
};

// The state a delivered screen buffer reports.
enum class FrameStatus : int64_t { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

// One screen buffer: a picture of the configured output size and its status,
// which may be missing when the buffer carries no frame information.
struct ScreenSample {
  PicturePtr picture;
  std::optional<int64_t> status;
};

using CaptureDone = std::function<void(std::optional<CaptureError>)>;

// Calls a completion that the caller may have left empty.
inline void reply(const CaptureDone& done, std::optional<CaptureError> error = std::nullopt) {
  if (done) done(std::move(error));
}

// One capture of one filter. Completions run on whatever thread the backend
// finishes on; outputs run on the queue each was added with.
class CaptureStream {
 public:
  using OnScreen = std::function<void(CaptureStream& stream, const ScreenSample& sample)>;
  using OnAudio = std::function<void(CaptureStream& stream, const tavrin::AudioBuffer& buffer)>;

  virtual ~CaptureStream() = default;
  // Where screen buffers go, on `queue`.
  [[nodiscard]] virtual std::optional<CaptureError> addScreenOutput(tavrin::QueuePtr queue, OnScreen onScreen) = 0;
  // Where sound buffers (48 kHz stereo) go, on `queue`.
  [[nodiscard]] virtual std::optional<CaptureError> addAudioOutput(tavrin::QueuePtr queue, OnAudio onAudio) = 0;
  virtual void start(CaptureDone done) = 0;
  // Stopping an idle stream succeeds; a stop never calls the stop callback.
  virtual void stop(CaptureDone done) = 0;
  virtual void updateConfiguration(StreamConfiguration configuration, CaptureDone done) = 0;
  virtual void updateFilter(ContentFilter filter, CaptureDone done) = 0;
};

// The system's screen-capture framework.
class CaptureBackend {
 public:
  using OnStopped = std::function<void(CaptureStream& stream, const CaptureError& error)>;

  virtual ~CaptureBackend() = default;
  // Displays and on-screen windows, on any thread.
  virtual void shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) = 0;
  // What a filter would show.
  virtual CaptureResult<ContentInfo> contentInfo(const ContentFilter& filter) = 0;
  // A stream that is not yet started. `onStopped` is called, on any thread,
  // when a started stream stops by itself.
  virtual std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration, OnStopped onStopped) = 0;
  // Whether this process may record the screen; asks nobody.
  virtual bool preflightScreenCapture() = 0;
};

}  // namespace platform
