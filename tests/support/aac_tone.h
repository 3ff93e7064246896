#pragma once

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/audio_buffer.h"
#include "platform/linux/aac_converter.h"

namespace tavrin::test {

// A sine tone as 48 kHz stereo float samples, interleaved.
inline AudioBuffer toneBuffer(double hz, float level, uint32_t frames) {
  AudioBuffer buffer = AudioBuffer::silence({48000, 2, SampleFormat::float32, true}, frames);
  for (uint32_t i = 0; i < frames; ++i) {
    const float value = level * float(std::sin(2 * std::numbers::pi * hz * i / 48000));
    for (size_t c = 0; c < 2; ++c)
      std::memcpy(buffer.buffers[0].data() + (i * 2 + c) * sizeof value, &value, sizeof value);
  }
  return buffer;
}

// Rising zero crossings of the first channel of float planes: the cycles of a tone.
inline int risingCrossings(const AudioBuffer& buffer) {
  const uint32_t frames = buffer.usableFrames();
  int count = 0;
  float last = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    float value;
    std::memcpy(&value, buffer.buffers[0].data() + size_t(i) * sizeof value, sizeof value);
    if (i > 0 && last < 0 && value >= 0) ++count;
    last = value;
  }
  return count;
}

// The tone as our own encoder makes it: the cookie and the access units.
struct EncodedTone {
  Bytes cookie;
  std::vector<Bytes> units;
};

inline EncodedTone encodeTone(double hz, float level, double seconds, int bitRate = 128000) {
  EncodedTone out;
  auto converter = platform::linux::AacConverter::make(bitRate);
  if (!converter) return out;
  const AudioBuffer tone = toneBuffer(hz, level, uint32_t(seconds * 48000));
  if (!converter->setInputFormat(tone.format)) return out;
  out.cookie = converter->magicCookie();
  out.units = converter->convert(tone, 1u << 20);
  return out;
}

}  // namespace tavrin::test
