#include "hostkit/stream/capture_sound.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/weak_call.h"

namespace qel {

std::shared_ptr<CaptureSound> CaptureSound::make(Services services, std::function<void()> onStreamSoundChanged) {
  auto sound = std::shared_ptr<CaptureSound>(new CaptureSound(std::move(services), std::move(onStreamSoundChanged)));
  sound->init();
  return sound;
}

CaptureSound::CaptureSound(Services services, std::function<void()> onStreamSoundChanged)
    : services_(std::move(services)), onStreamSoundChanged_(std::move(onStreamSoundChanged)) {}

CaptureSound::~CaptureSound() { activityClock_.cancel(); }

void CaptureSound::init() {
  activityClock_ = services_.audioQueue->every(1.0, tavrin::weakly(this, &CaptureSound::activityTick));
  if (services_.audioSystem) {
    services_.audioSystem->watchAudioOutput(services_.audioQueue, tavrin::weakly(this, &CaptureSound::outputChanged));
  }
}

bool CaptureSound::wantsStreamSound() const {
  std::lock_guard lock(lock_);
  if (kbps_ < 1) return false;
  if (!services_.audioSystem) return true;
  return !tapping_ && (!muteMac_ || tapFailed_);
}

void CaptureSound::streamSound(const tavrin::AudioBuffer& buffer) {
  int64_t kbps = 0;
  ScreenStreaming::OnPacket handler;
  {
    std::lock_guard lock(lock_);
    if (tapping_) return;
    kbps = kbps_;
    handler = handler_;
  }
  if (handler && kbps > 0) deliver(buffer, kbps, handler);
}

void CaptureSound::setAudio(int64_t kbps, ScreenStreaming::OnPacket onPacket) {
  {
    std::lock_guard lock(lock_);
    kbps_ = kbps;
    handler_ = kbps >= 1 ? std::move(onPacket) : nullptr;
  }
  std::weak_ptr<CaptureSound> weak = weak_from_this();
  services_.audioQueue->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    // A new rate takes effect with a new encoder, whose first packet carries
    // the decoder configuration again.
    self->encoder_.reset();
    self->updateTap();
  });
}

void CaptureSound::setMuteMac(bool mute) {
  {
    std::lock_guard lock(lock_);
    muteMac_ = mute;
  }
  services_.audioQueue->post(tavrin::weakly(this, &CaptureSound::updateTap));
}

bool CaptureSound::muteMac() const {
  std::lock_guard lock(lock_);
  return muteMac_;
}

bool CaptureSound::mutesMac() const {
  std::lock_guard lock(lock_);
  return tapping_;
}

void CaptureSound::setOnMutingChanged(OnBool callback) {
  std::lock_guard lock(lock_);
  onMutingChanged_ = std::move(callback);
}

void CaptureSound::setOnPlayingChanged(OnBool callback) {
  std::lock_guard lock(lock_);
  onPlayingChanged_ = std::move(callback);
}

std::string CaptureSound::statisticsLine(int64_t callbacks, double maxGap, float peak) {
  const auto gap = static_cast<int64_t>(std::floor(std::max(0.0, maxGap) * 1000));
  const long decibels = peak > 0 ? std::lround(20 * std::log10(static_cast<double>(peak))) : -999;
  return "audio capture: " + std::to_string(callbacks) + " callbacks, max gap " + std::to_string(gap) + "ms, peak " +
         std::to_string(decibels) + " dB";
}

// ---- Audio queue -----------------------------------------------------------

void CaptureSound::updateTap() {
  int64_t kbps = 0;
  bool mute = false;
  {
    std::lock_guard lock(lock_);
    kbps = kbps_;
    mute = muteMac_;
  }
  if (kbps >= 1 && mute) {
    if (!tap_ && services_.audioSystem) {
      auto tap = std::make_unique<SystemAudioTap>(services_.audioSystem, true);
      tap->stop();
      auto error = tap->begin(services_.audioQueue, tavrin::weakly(this, &CaptureSound::deliverTapped));
      if (error) {
        tap->stop();
        {
          std::lock_guard lock(lock_);
          tapFailed_ = true;
        }
        tavrin::Log::info("audio tap failed: " + error->description());
      } else {
        tap_ = std::move(tap);
        {
          std::lock_guard lock(lock_);
          tapFailed_ = false;
        }
        tavrin::Log::info("audio from the sound server's tap; this computer is muted");
      }
    }
  } else if (tap_) {
    tap_->stop();
    tap_.reset();
    tavrin::Log::info("audio tap stopped; the Mac plays again");
  }
  bool off = false;
  {
    std::lock_guard lock(lock_);
    off = kbps_ < 1;
  }
  if (off) noteSilence();
  bool changed = false;
  const bool tapping = tap_ != nullptr;
  {
    std::lock_guard lock(lock_);
    changed = tapping_ != tapping;
    tapping_ = tapping;
  }
  if (changed) {
    // The other source may deliver another PCM format.
    encoder_.reset();
    callMain(true, tapping);
  }
  if (onStreamSoundChanged_) onStreamSoundChanged_();
}

void CaptureSound::deliverTapped(const tavrin::AudioBuffer& buffer) {
  int64_t kbps = 0;
  ScreenStreaming::OnPacket handler;
  {
    std::lock_guard lock(lock_);
    if (!tapping_) return;
    kbps = kbps_;
    handler = handler_;
  }
  if (!handler || kbps < 1) return;
  const float peak = tavrin::SoundActivity::peak(buffer);
  const bool stuck = stuckWatch_.feed(StuckSoundWatch::fingerprint(buffer), peak < tavrin::SoundActivity::threshold);
  if (stuck) {
    const double now = services_.clock->uptime();
    const bool remake = now - lastTapRemake_ > tapRemakeInterval;
    tavrin::Log::info(std::string("the audio tap repeats the same sound") + (remake ? "; making it again" : ""));
    if (remake) {
      lastTapRemake_ = now;
      services_.audioQueue->post(tavrin::weakly(this, &CaptureSound::remakeTap));
      return;
    }
  }
  deliver(buffer, kbps, handler);
}

void CaptureSound::remakeTap() {
  if (tap_) {
    tap_->stop();
    tap_.reset();
  }
  updateTap();
}

void CaptureSound::deliver(const tavrin::AudioBuffer& buffer, int64_t kbps, const ScreenStreaming::OnPacket& handler) {
  countCallback();
  noteLevel(tavrin::SoundActivity::peak(buffer));
  const int rate = static_cast<int>(std::clamp<int64_t>(kbps, 1, 100000));
  if (!encoder_ || encoder_->kbps() != rate) {
    encoder_ = AudioEncoder::make(*services_.audioConverters, rate);
    if (!encoder_) return;
  }
  if (auto packet = encoder_->encode(buffer)) handler(*packet);
}

void CaptureSound::countCallback() {
  const double now = services_.clock->uptime();
  if (audioLastAt_ > 0) audioMaxGap_ = std::max(audioMaxGap_, now - audioLastAt_);
  audioLastAt_ = now;
  ++audioCallbacks_;
  if (now - audioWindowStart_ >= statisticsWindow) {
    if (audioWindowStart_ > 0) tavrin::Log::info(statisticsLine(audioCallbacks_, audioMaxGap_, audioPeak_));
    audioWindowStart_ = now;
    audioCallbacks_ = 0;
    audioMaxGap_ = 0;
    audioPeak_ = 0;
  }
}

void CaptureSound::noteLevel(float peak) {
  audioPeak_ = std::max(audioPeak_, peak);
  if (auto playing = activity_.feed(peak, services_.clock->uptime())) {
    tavrin::Log::info(std::string("sound ") + (*playing ? "playing" : "quiet"));
    callMain(false, *playing);
  }
}

void CaptureSound::noteSilence() {
  if (!activity_.isPlaying()) return;
  activity_ = tavrin::SoundActivity(activityHold);
  callMain(false, false);
}

void CaptureSound::activityTick() {
  if (!activity_.isPlaying()) return;
  if (auto playing = activity_.tick(services_.clock->uptime()); playing && !*playing) {
    tavrin::Log::info("sound quiet (no buffers)");
    callMain(false, false);
  }
}

void CaptureSound::outputChanged() {
  if (!tap_) return;
  tavrin::Log::info("audio output changed; making the tap again");
  remakeTap();
}

void CaptureSound::callMain(bool muting, bool value) {
  std::weak_ptr<CaptureSound> weak = weak_from_this();
  services_.main->post([weak, muting, value] {
    auto self = weak.lock();
    if (!self) return;
    OnBool callback;
    {
      std::lock_guard lock(self->lock_);
      callback = muting ? self->onMutingChanged_ : self->onPlayingChanged_;
    }
    if (callback) callback(value);
  });
}

}  // namespace qel
