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

CaptureSound::~CaptureSound() {
  activityClock_.cancel();
  outputSettle_.cancel();
}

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

uint64_t CaptureSound::nextTap() {
  pendingTap_ = ++tapGeneration_;
  held_.clear();
  return pendingTap_;
}

std::unique_ptr<SystemAudioTap> CaptureSound::makeTap(uint64_t generation) {
  auto tap = std::make_unique<SystemAudioTap>(services_.audioSystem, true);
  tap->stop();
  std::weak_ptr<CaptureSound> weak = weak_from_this();
  const uint64_t made = generation;
  auto onBuffer = [weak, made](tavrin::AudioBuffer buffer) {
    if (auto self = weak.lock()) self->deliverTapped(made, buffer);
  };
  // Once the streams moved, posted behind the buffers already queued: what
  // the old tap heard until then is still delivered.
  auto onRedirect = [weak, made, queue = services_.audioQueue] {
    queue->post([weak, made] {
      if (auto self = weak.lock()) self->tapSounds(made);
    });
  };
  auto error = tap->begin(services_.audioQueue, std::move(onBuffer), std::move(onRedirect));
  if (error) {
    tap->stop();
    {
      std::lock_guard lock(lock_);
      tapFailed_ = true;
    }
    tavrin::Log::info("audio tap failed: " + error->description());
    return nullptr;
  }
  {
    std::lock_guard lock(lock_);
    tapFailed_ = false;
  }
  return tap;
}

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
      const uint64_t generation = nextTap();
      ++tapEpoch_;
      if (auto tap = makeTap(generation)) {
        tap_ = std::move(tap);
        currentTap_ = generation;
        tavrin::Log::info("audio from the sound server's tap; this computer is muted");
      }
    }
  } else if (tap_) {
    outputSettle_.cancel();
    ++tapEpoch_;
    tap_->stop();
    tap_.reset();
    tavrin::Log::info("audio tap stopped; this computer plays again");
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

void CaptureSound::tapSounds(uint64_t generation) {
  soundingTap_ = generation;
  if (generation != pendingTap_) return;
  pendingTap_ = 0;
  auto held = std::move(held_);
  held_.clear();
  // The new sink's digital silence from before the streams came is no
  // sound of theirs: left out, so nothing is put between the old tap's last
  // sound and the new one's first.
  auto first = held.begin();
  while (first != held.end() && tavrin::SoundActivity::peak(*first) == 0) ++first;
  for (auto buffer = first; buffer != held.end(); ++buffer) deliverTapped(generation, *buffer);
}

void CaptureSound::deliverTapped(uint64_t generation, const tavrin::AudioBuffer& buffer) {
  if (generation != soundingTap_) {
    if (generation == pendingTap_ && held_.size() < heldLimit) held_.push_back(buffer);
    return;
  }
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
  // Sound that truly repeats (a test tone, an alarm) looks stuck every
  // second: one line and one remake per interval. A remake leaves no hole,
  // so this buffer is delivered too.
  if (stuck && services_.clock->uptime() - lastTapRemake_ > tapRemakeInterval) {
    lastTapRemake_ = services_.clock->uptime();
    tavrin::Log::info("the audio tap repeats the same sound; making it again");
    services_.audioQueue->post(tavrin::weakly(this, &CaptureSound::remakeTap));
  }
  deliver(buffer, kbps, handler);
}

// The new tap takes the streams over from the old one before the old one
// goes, so the device hears no hole and the speakers never play. When the
// new one cannot be made, the old one stays (and takes back whatever the new
// one took over).
void CaptureSound::remakeTap() {
  if (!tap_) {
    updateTap();
    return;
  }
  if (remaking_) {
    // Asked again meanwhile (the output changed): once more when it is made.
    remakeAgain_ = true;
    return;
  }
  const uint64_t generation = nextTap();
  if (!services_.tapQueue) {
    tapRemade(tapEpoch_, generation, makeTap(generation));
    return;
  }
  // Made elsewhere: the server's answers (a module loaded, streams moved)
  // take tens of milliseconds on a loaded machine, and the old tap's sound
  // goes on meanwhile.
  remaking_ = true;
  std::weak_ptr<CaptureSound> weak = weak_from_this();
  services_.tapQueue->post([weak, epoch = tapEpoch_, generation, audio = services_.audioQueue] {
    auto self = weak.lock();
    if (!self) return;
    auto made = std::make_shared<std::unique_ptr<SystemAudioTap>>(self->makeTap(generation));
    audio->post([weak, epoch, generation, made] {
      if (auto self = weak.lock()) self->tapRemade(epoch, generation, std::move(*made));
    });
  });
}

void CaptureSound::stopElsewhere(std::unique_ptr<SystemAudioTap> tap) {
  if (!tap) return;
  if (!services_.tapQueue) {
    tap->stop();
    return;
  }
  auto stopping = std::make_shared<std::unique_ptr<SystemAudioTap>>(std::move(tap));
  services_.tapQueue->post([stopping] { (*stopping)->stop(); });
}

void CaptureSound::tapRemade(uint64_t epoch, uint64_t generation, std::unique_ptr<SystemAudioTap> fresh) {
  remaking_ = false;
  if (epoch != tapEpoch_ || !tap_) {
    // Stopped meanwhile: the new one gives its streams back. Made anew
    // meanwhile: that tap takes back what the late one took over first.
    remakeAgain_ = false;
    if (tap_ && fresh) reclaimFor(currentTap_);
    stopElsewhere(std::move(fresh));
    return;
  }
  if (remakeAgain_) {
    remakeAgain_ = false;
    services_.audioQueue->post(tavrin::weakly(this, &CaptureSound::remakeTap));
  }
  const uint64_t old = currentTap_;
  if (!fresh) {
    {
      std::lock_guard lock(lock_);
      // The old tap still works.
      tapFailed_ = false;
    }
    if (reclaimFor(old)) return;
    tap_->stop();
    tap_.reset();
    updateTap();
    return;
  }
  stopElsewhere(std::move(tap_));
  tap_ = std::move(fresh);
  currentTap_ = generation;
}

bool CaptureSound::reclaimFor(uint64_t generation) {
  if (!tap_->reclaim()) return false;
  // Behind the buffers already queued, as a switch to a new tap.
  std::weak_ptr<CaptureSound> weak = weak_from_this();
  services_.audioQueue->post([weak, generation] {
    if (auto self = weak.lock()) self->soundingTap_ = generation;
  });
  return true;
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
  outputSettle_.cancel();
  outputSettle_ =
      services_.audioQueue->postAfter(outputSettleSeconds, tavrin::weakly(this, &CaptureSound::outputSettled));
}

void CaptureSound::outputSettled() {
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
