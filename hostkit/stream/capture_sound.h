#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio_buffer.h"
#include "core/clock.h"
#include "core/queue.h"
#include "core/sound_activity.h"
#include "hostkit/session/screen_streaming.h"
#include "hostkit/stream/audio_encoder.h"
#include "hostkit/stream/stuck_sound_watch.h"
#include "hostkit/stream/system_audio_tap.h"
#include "platform/audio_converter.h"
#include "platform/audio_system.h"

namespace qel {

// The capture's sound: encodes what the capture stream hears, or what the
// system audio tap hears while it keeps this machine quiet for the device,
// tells whether sound is heard, and counts the callbacks.
//
// The capture asks two things of it: whether its stream should carry sound
// (wantsStreamSound), and to be told when that answer may have changed (the
// callback given to make, on the audio queue). Every other call may come
// from any thread; the work runs on the audio queue. The lock guards only
// the fields below it and is never held across a call out.
class CaptureSound final : public std::enable_shared_from_this<CaptureSound> {
 public:
  struct Services {
    // "tavrin.audio": the tap, the encoder and the activity clock.
    tavrin::QueuePtr audioQueue;
    // The muting and playing callbacks run here.
    tavrin::QueuePtr main;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::AudioConverterFactory> audioConverters;
    // The sound server; nothing where there is none to tap.
    std::shared_ptr<platform::AudioSystem> audioSystem;
    // Where a remake makes the new tap and removes the old one, so that the
    // audio queue goes on delivering the old tap's sound meanwhile; none:
    // on the audio queue.
    tavrin::QueuePtr tapQueue = nullptr;
  };
  using OnBool = std::function<void(bool)>;

  static constexpr double tapRemakeInterval = 30;
  // The default output must have stood this long before the tap follows
  // it: a person picks an output once, a program that flips it a thousand
  // times a second gets one remake when it stops.
  static constexpr double outputSettleSeconds = 0.3;
  static constexpr double statisticsWindow = 5;
  static constexpr double activityHold = 3;

  static std::shared_ptr<CaptureSound> make(Services services, std::function<void()> onStreamSoundChanged);
  ~CaptureSound();
  CaptureSound(const CaptureSound&) = delete;
  CaptureSound& operator=(const CaptureSound&) = delete;

  // Whether the capture stream should carry sound: sound is wanted, and no
  // tap takes it (without a tap-capable system the stream is the only source).
  bool wantsStreamSound() const;
  // Sound of the capture's current stream; on the audio queue.
  void streamSound(const tavrin::AudioBuffer& buffer);

  // The rate and receiver of the encoded sound; below 1 kbit/s no sound.
  void setAudio(int64_t kbps, ScreenStreaming::OnPacket onPacket);
  // The user's choice to keep this machine quiet while the device plays.
  void setMuteMac(bool mute);
  bool muteMac() const;
  // Whether the tap keeps this machine quiet now.
  bool mutesMac() const;
  // Called on the main queue: muting started or stopped; sound started or
  // stopped being heard.
  void setOnMutingChanged(OnBool callback);
  void setOnPlayingChanged(OnBool callback);

  // "audio capture: N callbacks, max gap Gms, peak D dB"
  static std::string statisticsLine(int64_t callbacks, double maxGap, float peak);

 private:
  CaptureSound(Services services, std::function<void()> onStreamSoundChanged);
  void init();

  // On the audio queue.
  void updateTap();
  // A new tap of `generation`, begun; its buffers count from the moment
  // the streams moved onto it. Sets tapFailed_ and logs when it could not be
  // made. Any thread: it touches nothing of the audio queue's.
  std::unique_ptr<SystemAudioTap> makeTap(uint64_t generation);
  // The next generation, whose buffers are held until the streams moved.
  uint64_t nextTap();
  // The streams moved onto the tap of `generation`: its buffers are the
  // sound from now on, those it held first without its silence before the
  // streams came.
  void tapSounds(uint64_t generation);
  void deliverTapped(uint64_t generation, const tavrin::AudioBuffer& buffer);
  void deliver(const tavrin::AudioBuffer& buffer, int64_t kbps, const ScreenStreaming::OnPacket& handler);
  void remakeTap();
  // A remake's new tap, made on the tap queue; `epoch`: the tap's state
  // when it was asked for.
  void tapRemade(uint64_t epoch, uint64_t generation, std::unique_ptr<SystemAudioTap> fresh);
  // The tap that stands takes the streams back from a newer one; its
  // buffers, of `generation`, are the sound again. Whether it could.
  bool reclaimFor(uint64_t generation);
  // A tap that no longer sounds: stopped on the tap queue.
  void stopElsewhere(std::unique_ptr<SystemAudioTap> tap);
  void countCallback();
  void noteLevel(float peak);
  void noteSilence();
  void activityTick();
  void outputChanged();
  void outputSettled();
  void callMain(bool muting, bool value);

  Services services_;
  std::function<void()> onStreamSoundChanged_;
  tavrin::TaskHandle activityClock_;

  // Audio queue only.
  std::unique_ptr<AudioEncoder> encoder_;
  std::unique_ptr<SystemAudioTap> tap_;
  // Whose buffers are the sound: the tap the streams were last moved onto.
  // A remake makes the new tap before the old one goes, and both deliver
  // for a moment.
  uint64_t tapGeneration_ = 0;
  uint64_t currentTap_ = 0;
  uint64_t soundingTap_ = 0;
  // The tap being made, and what it delivered before the streams came
  // (bounded).
  uint64_t pendingTap_ = 0;
  std::vector<tavrin::AudioBuffer> held_;
  static constexpr size_t heldLimit = 64;
  // A remake's new tap is being made on the tap queue; another was asked
  // for meanwhile.
  bool remaking_ = false;
  bool remakeAgain_ = false;
  // Changes whenever the tap is made or stopped outside a remake: a remake
  // that finds another one is late.
  uint64_t tapEpoch_ = 0;
  tavrin::TaskHandle outputSettle_;
  tavrin::SoundActivity activity_{activityHold};
  StuckSoundWatch stuckWatch_;
  double lastTapRemake_ = -std::numeric_limits<double>::infinity();
  double audioLastAt_ = 0;
  double audioMaxGap_ = 0;
  int64_t audioCallbacks_ = 0;
  double audioWindowStart_ = 0;
  float audioPeak_ = 0;

  mutable std::mutex lock_;
  // All below: under lock_.
  int64_t kbps_ = 0;
  ScreenStreaming::OnPacket handler_;
  bool tapping_ = false;
  bool muteMac_ = true;
  bool tapFailed_ = false;
  OnBool onMutingChanged_;
  OnBool onPlayingChanged_;
};

}  // namespace qel
