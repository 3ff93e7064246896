#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/clock.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/session/screen_streaming.h"
#include "hostkit/session/throttled_line.h"
#include "hostkit/stream/capture_sound.h"
#include "hostkit/stream/capture_start.h"
#include "hostkit/stream/display_switch.h"
#include "hostkit/stream/mosaic_composer.h"
#include "hostkit/stream/pointer_watcher.h"
#include "hostkit/stream/video_pipeline.h"
#include "platform/audio_converter.h"
#include "platform/audio_system.h"
#include "platform/capture_backend.h"
#include "platform/cursor_source.h"
#include "platform/display_services.h"

namespace qel {

// The one source of picture and sound. Captures the display the selection
// chooses through the capture framework, hands complete pictures to the video
// pipeline and forwards its encoded frames, hands the sound of its stream to
// its sound side (CaptureSound), which decides whether the stream carries
// sound at all, and reports problems as short words. Its start sequence
// (CaptureStart) and its switch of display in place (DisplaySwitch) are
// parts of their own that come back to it to install and adopt streams.
//
// Every start and stop raises a generation; asynchronous work carries the
// generation it began under (its ticket) and changes nothing once it is old.
// The lock guards only the fields below it and is never held across a call
// into the framework, the pipeline or a handler. The sound side's rule is
// asked under it: the sound side never calls out under its own lock.
class ScreenCapture final : public ScreenStreaming,
                            public std::enable_shared_from_this<ScreenCapture>,
                            private CaptureStart::Owner,
                            private DisplaySwitch::Owner {
 public:
  struct Services {
    // "tavrin.capture": screen buffers; "tavrin.audio": the sound side.
    tavrin::QueuePtr captureQueue;
    tavrin::QueuePtr audioQueue;
    // The application's callbacks and the pointer watcher run here.
    tavrin::QueuePtr main;
    // Runs the begin sequence and the other asynchronous jobs.
    tavrin::QueuePtr worker;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::CaptureBackend> backend;
    std::shared_ptr<DisplaySelection> selection;
    std::shared_ptr<platform::DisplayServices> displays;
    std::shared_ptr<VideoPipeline> pipeline;
    std::shared_ptr<platform::CursorSource> cursor;
    std::shared_ptr<platform::AudioConverterFactory> audioConverters;
    // Nothing where the system cannot tap its own output.
    std::shared_ptr<platform::AudioSystem> audioSystem;
  };

  static constexpr double fitWaitStep = CaptureStart::fitWaitStep;
  static constexpr int fitWaitTries = CaptureStart::fitWaitTries;
  static constexpr int queueDepth = CaptureStart::queueDepth;
  static constexpr int sampleRate = CaptureStart::sampleRate;
  static constexpr int channelCount = CaptureStart::channelCount;

  using HiddenWindows = std::function<std::set<uint32_t>()>;
  using OnBool = CaptureSound::OnBool;

  static std::shared_ptr<ScreenCapture> make(Services services);
  ~ScreenCapture() override;
  ScreenCapture(const ScreenCapture&) = delete;
  ScreenCapture& operator=(const ScreenCapture&) = delete;

  // ScreenStreaming.
  void start(const tavrin::StreamConfig& config, OnFrame onFrame, OnError onError) override;
  void stop() override;
  void acknowledge() override;
  void requestKeyFrame() override;
  void update(const tavrin::StreamConfig& config) override;
  void setAudio(int64_t kbps, OnPacket onPacket) override;
  // The running single-display stream follows the selection in place; false
  // (at once while showing all displays or while beginning) when the caller
  // must restart the capture.
  void switchDisplay(std::function<void(bool switched)> done) override;
  bool mutesMac() const override;
  // Takes effect at the next begin, configuration update or display switch.
  void drawPointer(bool draw) override;

  // Gives every running stream a filter of the current hidden windows; `done`
  // runs once, when all use it or at the first failure (at once, on the
  // caller's thread, when nothing is capturing).
  void refreshHiddenWindows(std::function<void()> done);

  // The user's choice to keep this machine quiet while the device plays;
  // on until the application says otherwise.
  void setMuteMac(bool mute);
  bool muteMac() const;
  // Called on the main queue: muting started or stopped; sound started or
  // stopped being heard. Set them before the first start.
  void setOnMutingChanged(OnBool callback);
  void setOnPlayingChanged(OnBool callback);
  // The windows to leave out of the picture; set once before any capture.
  void setHiddenWindows(HiddenWindows provider);

  // The settings of every capture stream for an output size.
  static platform::StreamConfiguration streamConfiguration(int width, int height, const tavrin::StreamConfig& config,
                                                           bool capturesAudio) {
    return CaptureStart::streamConfiguration(width, height, config, capturesAudio);
  }
  // Whether a screen buffer holds a complete frame.
  static bool isComplete(const platform::ScreenSample& sample);
  // The word for a stream that could not be set up or started.
  static const char* couldNotStartWord(const platform::CaptureError& error, platform::CaptureBackend& backend) {
    return CaptureStart::couldNotStartWord(error, backend);
  }

 private:
  using StreamPtr = std::shared_ptr<platform::CaptureStream>;

  explicit ScreenCapture(Services services);
  void init();

  // CaptureStart::Owner.
  std::optional<CaptureStart::Wish> wish(int64_t ticket) override;
  StreamPtr makeStream(const CapturePlan::Stream& planned, std::optional<platform::CaptureError>& added) override;
  bool install(int64_t ticket, const CapturePlan& plan, const std::vector<StreamPtr>& streams) override;
  void abandon(int64_t ticket, const StreamPtr& first) override;
  // Every stream of the start runs; the first one carries the sound.
  void started(int64_t ticket, std::vector<StreamPtr> streams) override;
  void fail(const std::string& word, int64_t ticket) override;
  // DisplaySwitch::Owner.
  std::optional<DisplaySwitch::Adopted> adopt(int64_t ticket, const StreamPtr& stream,
                                              const platform::ContentFilter& filter,
                                              std::pair<int, int> pixels) override;
  // Both.
  platform::ContentFilter filter(const platform::ShareableDisplay& display,
                                 const platform::ShareableContent& content) const override;
  void watchPointer(const tavrin::Rect& bounds, int width) override;

  void refreshStreams(std::vector<std::pair<StreamPtr, platform::DisplayID>> streams, size_t index,
                      std::shared_ptr<platform::ShareableContent> content, std::function<void()> done);
  void clearStreams();  // lock held
  // The output size of `stream_` (the first tile's in a mosaic); lock held.
  std::pair<int, int> firstStreamSize() const;
  bool isCurrent(const platform::CaptureStream* stream) const;  // lock held
  void switchStreamAudio(StreamPtr stream, bool on, std::pair<int, int> size, tavrin::StreamConfig config,
                         int64_t ticket);
  // Gives the stream a new configuration; a failure is logged after
  // `failureLine` and reported as "captureFailed" for the ticket.
  void reconfigure(StreamPtr stream, platform::StreamConfiguration configuration, int64_t ticket,
                   std::string failureLine);

  // Framework callbacks.
  void screenOutput(platform::CaptureStream& stream, const platform::ScreenSample& sample);
  void stoppedByItself(platform::CaptureStream& stream, const platform::CaptureError& error);

  // The sound side's two calls back: the stream-sound rule may have
  // changed (on the audio queue); sound of a stream arrived.
  void reconcileStreamAudio();
  void streamSound(const tavrin::AudioBuffer& buffer, platform::CaptureStream& from);

  Services services_;
  std::shared_ptr<VideoPipeline> pipeline_;
  std::shared_ptr<PointerWatcher> pointer_;
  std::shared_ptr<CaptureSound> sound_;
  std::shared_ptr<CaptureStart> start_;
  std::shared_ptr<DisplaySwitch> switch_;
  // Lines a device's messages cause: a flood of audio switches makes a few lines.
  ThrottledLine audioLine_{services_.worker, services_.clock, "audio switches", 1, 5};

  mutable std::mutex lock_;
  // All below: under lock_.
  bool drawsPointer_ = true;
  int64_t generation_ = 0;
  StreamPtr stream_;
  std::vector<StreamPtr> extras_;
  std::optional<platform::ContentFilter> filter_;
  // While several displays are shown: the composer, and the display of
  // `stream_` followed by those of `extras_`.
  std::shared_ptr<MosaicComposer> mosaic_;
  std::vector<platform::DisplayID> mosaicDisplays_;
  std::pair<int, int> nativeSize_{0, 0};
  std::optional<tavrin::StreamConfig> config_;
  OnFrame frameHandler_;
  OnError errorHandler_;
  bool started_ = false;
  // Whether `stream_` was last configured to carry sound.
  bool streamAudio_ = false;
  HiddenWindows hiddenWindows_;
};

}  // namespace qel
