#include "client/audio_player.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "core/log.h"

namespace tavrin::client {

std::shared_ptr<AudioPlayer> AudioPlayer::make(Services services) {
  std::shared_ptr<AudioPlayer> player(new AudioPlayer(std::move(services)));
  player->start();
  return player;
}

AudioPlayer::AudioPlayer(Services services)
    : services_(std::move(services)), decoder_(services_.decoders), schedule_(sampleRate, defaultMaxDelay) {}

void AudioPlayer::start() {
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  activityClock_ = services_.queue->every(1.0, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
  if (services_.output) {
    // The output may call from any thread; the work hops to the queue.
    services_.output->setOnConfigurationChange([weak, queue = std::weak_ptr<Queue>(services_.queue)] {
      if (auto q = queue.lock())
        q->post([weak] {
          if (auto self = weak.lock()) self->configurationChanged();
        });
    });
  }
}

AudioPlayer::~AudioPlayer() {
  activityClock_.cancel();
  if (services_.output) services_.output->setOnConfigurationChange(nullptr);
}

// MARK: - Any thread

void AudioPlayer::receive(std::span<const uint8_t> frame) {
  const double now = services_.clock->uptime();
  {
    std::lock_guard lock(statsLock);
    if (lastArrival > 0) {
      const double gap = std::min((now - lastArrival) * 1000, double(INT_MAX));
      maxGapMs = std::max(maxGapMs, int(gap));
    }
    lastArrival = now;
  }
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  services_.queue->post([weak, bytes = std::vector<uint8_t>(frame.begin(), frame.end())] {
    auto self = weak.lock();
    if (!self || !self->enabled_) return;
    if (const auto packet = AudioPacket::decode(bytes)) self->play(*packet);
  });
}

void AudioPlayer::setEnabled(bool on) {
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  services_.queue->post([weak, on] {
    auto self = weak.lock();
    if (!self) return;
    self->enabled_ = on;
    if (!on) self->shutDown();
  });
}

void AudioPlayer::setMaxDelay(double seconds) {
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  services_.queue->post([weak, seconds] {
    auto self = weak.lock();
    if (!self || seconds == self->maxDelay_) return;
    self->maxDelay_ = seconds;
    // The next packet starts the player again on a fresh schedule.
    if (self->services_.output) self->services_.output->stopPlaying();
    self->schedule_ = self->freshSchedule();
  });
}

// MARK: - On the queue

void AudioPlayer::play(const AudioPacket& packet) {
  auto buffer = decoder_.decode(packet);
  if (!buffer) return;
  const auto position = ensurePlaying();
  if (!position) return;

  if (const auto changed = activity_.feed(SoundActivity::peak(*buffer), services_.clock->uptime())) report(*changed);

  const auto decision = schedule_.place(int64_t(buffer->frames), *position);
  if (const auto* play = std::get_if<JitterSchedule::Play>(&decision))
    services_.output->schedule(std::move(*buffer), play->at);

  std::lock_guard lock(statsLock);
  delayMs = int(schedule_.ahead() * 1000 / int64_t(sampleRate));
  dropouts = schedule_.dropouts();
}

std::optional<int64_t> AudioPlayer::ensurePlaying() {
  platform::SoundOutput* output = services_.output.get();
  if (!output) return std::nullopt;
  if (!output->outputConnected()) {
    output->stopPlaying();
    output->reconnect();
    schedule_ = freshSchedule();
  }
  if (!output->running()) {
    output->stopPlaying();
    schedule_.reset();
    if (!output->start()) {
      if (!startRefusalLogged_) Log::info("sound: the sound output does not start; sound is dropped");
      startRefusalLogged_ = true;
      return std::nullopt;
    }
    startRefusalLogged_ = false;
  }
  if (!output->running()) return std::nullopt;
  if (!output->playing()) {
    schedule_.reset();
    output->play();
  }
  // Right after a start there is no position until the output has rendered.
  return output->renderPosition();
}

void AudioPlayer::tick() {
  if (!activity_.isPlaying()) return;
  if (const auto changed = activity_.tick(services_.clock->uptime())) report(*changed);
}

void AudioPlayer::configurationChanged() {
  if (services_.output) {
    services_.output->stopPlaying();
    services_.output->reconnect();
  }
  schedule_ = freshSchedule();
}

void AudioPlayer::shutDown() {
  if (activity_.isPlaying()) report(false);
  activity_ = SoundActivity(hold);
  if (services_.output) {
    services_.output->stopPlaying();
    services_.output->stop();
  }
  decoder_.reset();
  schedule_ = freshSchedule();
}

// The callback is read on the main queue, where the app sets it.
void AudioPlayer::report(bool playing) {
  std::weak_ptr<AudioPlayer> weak = weak_from_this();
  services_.main->post([weak, playing] {
    auto self = weak.lock();
    if (self && self->onPlayingChanged) self->onPlayingChanged(playing);
  });
}

}  // namespace tavrin::client
