#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/text.h"

namespace tavrin {

enum class SampleFormat : uint8_t { float32, int16, int32 };

// The layout of uncompressed sound.
struct AudioFormat {
  double sampleRate = 48000;
  uint32_t channels = 2;
  SampleFormat sample = SampleFormat::float32;
  // One buffer of alternating channels, or one buffer per channel.
  bool interleaved = true;

  size_t bytesPerSample() const { return sample == SampleFormat::int16 ? 2 : 4; }
  // Buffers a PCM buffer of this format holds.
  size_t bufferCount() const { return interleaved ? 1 : channels; }
  // Bytes one sample frame takes in each buffer.
  size_t bytesPerFrame() const { return bytesPerSample() * (interleaved ? channels : 1); }
  // A rate that is a positive finite number and at least one channel.
  bool isValid() const;

  bool operator==(const AudioFormat&) const = default;
};

// PCM sound: `frames` sample frames of `format` in `buffers` (one for
// interleaved sound, one per channel otherwise), taken at `uptime`.
struct AudioBuffer {
  AudioFormat format;
  uint32_t frames = 0;
  std::vector<Bytes> buffers;
  // Seconds of system uptime when the sound was taken; 0 when unknown.
  double uptime = 0;

  // A silent buffer of the right shape.
  static AudioBuffer silence(const AudioFormat& format, uint32_t frames);
  // The frames every buffer really holds: readers never go past this, so a
  // buffer shorter than its frame count cannot be over-read.
  uint32_t usableFrames() const;

  bool operator==(const AudioBuffer&) const = default;
};

}  // namespace tavrin
