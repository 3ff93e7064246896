#pragma once

#include <mutex>

#include "core/clock.h"
#include "platform/audio_system.h"
#include "platform/capture_backend.h"

namespace platform {

// Made-up sound for streams that have no real source: 48 kHz stereo float
// samples, silent or a steady sine tone whose phase runs on from buffer to
// buffer.
class SyntheticSound {
 public:
  static constexpr double sampleRate = 48000;
  // 10 ms a buffer.
  static constexpr uint32_t framesPerBuffer = 480;
  static constexpr float toneLevel = 0.25f;

  // A tone of `toneHz` (0: silence).
  explicit SyntheticSound(double toneHz = 0) : toneHz_(toneHz) {}
  tavrin::AudioBuffer next(double uptime);

 private:
  double toneHz_;
  double phase_ = 0;
};

// Plays a SyntheticSound into `deliver`, one buffer every 10 ms on `ticker`,
// until stopped or destroyed.
class SyntheticSoundFeed {
 public:
  SyntheticSoundFeed() = default;
  ~SyntheticSoundFeed() { stop(); }
  SyntheticSoundFeed(const SyntheticSoundFeed&) = delete;
  SyntheticSoundFeed& operator=(const SyntheticSoundFeed&) = delete;

  // (Re)starts the feed.
  void start(const tavrin::QueuePtr& ticker, tavrin::ClockPtr clock, double toneHz,
             std::function<void(tavrin::AudioBuffer)> deliver);
  void stop();

 private:
  std::mutex mutex_;
  tavrin::TaskHandle timer_;
};

// Draws an NV12 test picture of any size for frame number `frame`: grey bands
// with a white bar and a coloured block that move a little every frame, so
// that every frame differs from the one before.
void drawTestPicture(Picture& picture, uint64_t frame);

// A screen with one display of fixed size whose streams draw the moving test
// picture at the configured size and rate (and sound, when asked: the sound
// server's default output, or SyntheticSound). Used where no window system is reachable, so a host
// without a display still streams. Its timers run on `ticker`.
class SyntheticCaptureBackend final : public CaptureBackend,
                                      public std::enable_shared_from_this<SyntheticCaptureBackend> {
 public:
  struct Options {
    DisplayID id = 1;
    int width = 1920;
    int height = 1080;
    // The streams' sound: 0 for silence, or what `sound` records.
    double toneHz = 0;
    // The sound server whose default output the streams carry; nothing:
    // made-up sound.
    std::shared_ptr<AudioSystem> sound;
  };

  static std::shared_ptr<SyntheticCaptureBackend> make(tavrin::QueuePtr ticker, tavrin::ClockPtr clock,
                                                       Options options);
  static std::shared_ptr<SyntheticCaptureBackend> make(tavrin::QueuePtr ticker, tavrin::ClockPtr clock) {
    return make(std::move(ticker), std::move(clock), Options{});
  }

  void shareableContent(std::function<void(CaptureResult<ShareableContent>)> done) override;
  CaptureResult<ContentInfo> contentInfo(const ContentFilter& filter) override;
  std::shared_ptr<CaptureStream> makeStream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                            OnStopped onStopped) override;
  bool preflightScreenCapture() override { return true; }

  const Options& options() const { return options_; }

 private:
  SyntheticCaptureBackend(tavrin::QueuePtr ticker, tavrin::ClockPtr clock, Options options)
      : ticker_(std::move(ticker)), clock_(std::move(clock)), options_(options) {}

  tavrin::QueuePtr ticker_;
  tavrin::ClockPtr clock_;
  Options options_;
};

}  // namespace platform
