#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/audio_buffer.h"

namespace platform {

// Turns PCM sound into AAC-LC access units: 48 kHz, stereo, 1024 sample
// frames each, raw (no ADTS headers). One converter carries its codec state
// from call to call; sound that does not yet fill an access unit waits inside
// it for the next call.
class AudioConverter {
 public:
  virtual ~AudioConverter() = default;

  // Bits per second the codec was opened with.
  virtual int bitRate() const = 0;
  // Prepares for input of `format`. Sound already taken in another format is
  // kept and goes out ahead of the new sound. False, with the previous input
  // format still in place, when `format` cannot be converted.
  virtual bool setInputFormat(const tavrin::AudioFormat& format) = 0;
  // Takes all of `buffer`, which must be in the input format (otherwise
  // nothing is taken), and gives the access units now complete, in order, at
  // most `maxUnits`; further units wait for the next call.
  virtual std::vector<tavrin::Bytes> convert(const tavrin::AudioBuffer& buffer, size_t maxUnits) = 0;
  // The decoder configuration (the AudioSpecificConfig); empty if the codec
  // gives none.
  virtual tavrin::Bytes magicCookie() const = 0;
};

class AudioConverterFactory {
 public:
  virtual ~AudioConverterFactory() = default;
  // A converter at `bitRate` bits per second, or nothing when the codec
  // refuses that output.
  virtual std::unique_ptr<AudioConverter> make(int bitRate) = 0;
};

}  // namespace platform
