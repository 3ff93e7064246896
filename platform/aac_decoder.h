#pragma once

#include <memory>
#include <vector>

#include "core/audio_buffer.h"

namespace platform {

// Turns the AAC access units of the sound stream into PCM: 48 kHz, stereo,
// float, one buffer per channel, whatever rate and channels the stream itself
// has. One decoder carries its codec state from call to call.
class AacDecoder {
 public:
  // What every decoded buffer holds.
  static constexpr tavrin::AudioFormat outputFormat{48000, 2, tavrin::SampleFormat::float32, false};

  virtual ~AacDecoder() = default;
  // Decodes `units` in order and appends their sound to `into`, a buffer of
  // outputFormat whose channel buffers are as long as its capacity; sound
  // beyond the capacity is dropped, never written. `into.frames` counts what
  // was written. False when a unit does not decode (what came before stays).
  virtual bool decode(const std::vector<tavrin::Bytes>& units, tavrin::AudioBuffer& into) = 0;
};

class AacDecoderFactory {
 public:
  virtual ~AacDecoderFactory() = default;
  // A decoder for the stream `cookie` describes (its AudioSpecificConfig;
  // empty means AAC-LC at 48 kHz, stereo), or nothing when the codec refuses
  // that configuration.
  virtual std::unique_ptr<AacDecoder> make(const tavrin::Bytes& cookie) = 0;
};

}  // namespace platform
