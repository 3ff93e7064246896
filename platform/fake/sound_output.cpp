#include "platform/fake/sound_output.h"

#include <cmath>

#include "core/sound_activity.h"

namespace platform::fake {

bool SoundOutput::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool SoundOutput::start() {
  std::lock_guard lock(mutex_);
  if (refuseStart_) {
    calls_.push_back("start refused");
    return false;
  }
  calls_.push_back("start");
  running_ = true;
  return true;
}

void SoundOutput::stop() {
  std::lock_guard lock(mutex_);
  calls_.push_back("stop");
  running_ = false;
  playing_ = false;
  rendered_.reset();
}

bool SoundOutput::outputConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void SoundOutput::reconnect() {
  std::lock_guard lock(mutex_);
  calls_.push_back("reconnect");
  connected_ = true;
}

bool SoundOutput::playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

void SoundOutput::play() {
  std::lock_guard lock(mutex_);
  calls_.push_back("play");
  playing_ = true;
  ++timeline_;
  rendered_.reset();
  if (clock_) playedAt_ = clock_->uptime();
}

void SoundOutput::stopPlaying() {
  std::lock_guard lock(mutex_);
  calls_.push_back("stop playing");
  playing_ = false;
  rendered_.reset();
}

std::optional<int64_t> SoundOutput::renderPosition() const {
  std::lock_guard lock(mutex_);
  if (!playing_ || !running_ || !connected_) return std::nullopt;
  if (!clock_) return rendered_;
  const double elapsed = clock_->uptime() - playedAt_;
  if (!(elapsed > 0)) return std::nullopt;
  return static_cast<int64_t>(std::floor(elapsed * sampleRate));
}

void SoundOutput::schedule(tavrin::AudioBuffer buffer, int64_t at) {
  if (buffer.format != format) return;
  std::lock_guard lock(mutex_);
  scheduled_.push_back({at, buffer.frames, tavrin::SoundActivity::peak(buffer), timeline_});
}

void SoundOutput::setOnConfigurationChange(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(callback);
}

void SoundOutput::refuseStart(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseStart_ = refuse;
}

void SoundOutput::render(int64_t frames) {
  std::lock_guard lock(mutex_);
  if (!running_ || !playing_ || !connected_) return;
  rendered_ = rendered_.value_or(0) + frames;
}

void SoundOutput::loseOutput() {
  std::lock_guard lock(mutex_);
  connected_ = false;
}

void SoundOutput::changeConfiguration() {
  std::function<void()> callback;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    rendered_.reset();
    callback = onChange_;
  }
  if (callback) callback();
}

std::vector<std::string> SoundOutput::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<SoundOutput::Scheduled> SoundOutput::scheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

std::shared_ptr<platform::SoundOutput> SoundOutputFactory::make() {
  auto output = clock_ ? std::make_shared<SoundOutput>(clock_) : std::make_shared<SoundOutput>();
  std::lock_guard lock(mutex_);
  outputs_.push_back(output);
  return output;
}

std::vector<std::shared_ptr<SoundOutput>> SoundOutputFactory::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

}  // namespace platform::fake
