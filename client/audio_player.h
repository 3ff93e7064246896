#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "client/audio_decoder.h"
#include "core/audio/jitter_schedule.h"
#include "core/clock.h"
#include "core/queue.h"
#include "core/sound_activity.h"
#include "platform/sound_output.h"

namespace tavrin::client {

// Plays the host's sound on the device: decodes each sound frame, asks the
// jitter schedule where on the output's timeline it goes, and schedules it
// there. Starts and restarts the output on demand, rewires it after a
// configuration change, says whether sound is heard, and keeps the figures
// of the session's statistics under statsLock. All sound work runs on its
// own serial queue.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  static constexpr double sampleRate = 48000;
  static constexpr double defaultMaxDelay = 0.45;
  // How long sound counts as heard after the last loud buffer.
  static constexpr double hold = 3.0;

  struct Services {
    // The player's own serial queue ("tavrin.audio.play").
    QueuePtr queue;
    // Where onPlayingChanged is called.
    QueuePtr main;
    ClockPtr clock;
    // Without these nothing is decoded or played.
    std::shared_ptr<platform::AacDecoderFactory> decoders;
    std::shared_ptr<platform::SoundOutput> output;
  };

  // Builds everything; the output is not started.
  static std::shared_ptr<AudioPlayer> make(Services services);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // One sound frame as it came from the host. Any thread.
  void receive(std::span<const uint8_t> frame);
  // True lets frames play; false shuts playback down.
  void setEnabled(bool on);
  // The ceiling of the sound's delay, in seconds.
  void setMaxDelay(double seconds);

  // Sound starts being heard (true) or has been silent for `hold` seconds
  // (false). Set and called on the main queue only.
  std::function<void(bool)> onPlayingChanged;

  // Statistics. The session reads them, and sets maxGapMs back to 0, under
  // statsLock; the player writes them under it too.
  std::mutex statsLock;
  // How far ahead of the play position the schedule ended after the last buffer.
  int delayMs = 0;
  // The schedule's dropouts since it was last made.
  int dropouts = 0;
  // The longest time between two arriving frames since the session last read it.
  int maxGapMs = 0;
  // Uptime when the last frame arrived; 0 for none yet.
  double lastArrival = 0;

 private:
  explicit AudioPlayer(Services services);
  void start();

  // On the queue.
  void play(const AudioPacket& packet);
  std::optional<int64_t> ensurePlaying();
  void tick();
  void configurationChanged();
  void shutDown();
  void report(bool playing);
  JitterSchedule freshSchedule() const { return JitterSchedule(sampleRate, maxDelay_); }

  Services services_;
  AudioDecoder decoder_;
  JitterSchedule schedule_;
  double maxDelay_ = defaultMaxDelay;
  bool enabled_ = false;
  SoundActivity activity_{hold};
  bool startRefusalLogged_ = false;
  TaskHandle activityClock_;
};

}  // namespace tavrin::client
