#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/clock.h"
#include "core/queue.h"
#include "platform/audio_system.h"
#include "platform/synthetic_capture.h"

namespace platform {

// The sound a capture stream carries: what the default output plays,
// recorded from the sound server (48 kHz stereo float, about 10 ms a
// buffer), while there is a server library; a tone asked for, or silence,
// made up otherwise. From start to stop or destruction.
class StreamSoundFeed {
 public:
  // `output`: the sound server, or nothing; `toneHz` above 0 plays that tone
  // in its place.
  explicit StreamSoundFeed(std::shared_ptr<AudioSystem> output = nullptr, double toneHz = 0)
      : output_(toneHz > 0 ? nullptr : std::move(output)), toneHz_(toneHz) {}
  ~StreamSoundFeed() { stop(); }
  StreamSoundFeed(const StreamSoundFeed&) = delete;
  StreamSoundFeed& operator=(const StreamSoundFeed&) = delete;

  // Starts the feed; a recording that runs goes on as it is. `deliver` runs
  // on `ticker`.
  void start(const tavrin::QueuePtr& ticker, tavrin::ClockPtr clock, std::function<void(tavrin::AudioBuffer)> deliver);
  void stop();

  static constexpr tavrin::AudioFormat format{48000, 2, tavrin::SampleFormat::float32, true};
  // One recorded fragment as a buffer of `format`; nothing without a whole frame.
  static std::optional<tavrin::AudioBuffer> buffer(const IOCycle& cycle);

 private:
  std::shared_ptr<AudioSystem> output_;
  double toneHz_;
  SyntheticSoundFeed synthetic_;
  std::mutex mutex_;
  std::optional<AudioSystem::RecorderID> recorder_;
};

}  // namespace platform
