#include "core/sound_activity.h"

#include <cmath>
#include <cstring>

namespace tavrin {

std::optional<bool> SoundActivity::feed(float peak, double at) {
  if (peak >= threshold) lastHeard_ = at;
  return tick(at);
}

std::optional<bool> SoundActivity::tick(double at) {
  const bool playing = (at - lastHeard_) < hold_;
  if (playing == playing_) return std::nullopt;
  playing_ = playing;
  return playing;
}

namespace {

float loudest(const Bytes& buffer, size_t samples, float peak) {
  for (size_t i = 0; i < samples; ++i) {
    float sample;
    std::memcpy(&sample, buffer.data() + i * sizeof(float), sizeof(float));
    const float magnitude = std::fabs(sample);
    if (magnitude > peak) peak = magnitude;  // false for NaN
  }
  return peak;
}

}  // namespace

float SoundActivity::peak(const AudioBuffer& buffer) {
  if (buffer.format.sample != SampleFormat::float32) return 1.0f;
  const size_t frames = buffer.usableFrames();
  float peak = 0;
  if (buffer.format.interleaved) {
    if (!buffer.buffers.empty()) peak = loudest(buffer.buffers[0], frames * buffer.format.channels, peak);
  } else {
    for (const auto& channel : buffer.buffers) peak = loudest(channel, frames, peak);
  }
  return peak;
}

}  // namespace tavrin
