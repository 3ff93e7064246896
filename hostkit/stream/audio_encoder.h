#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/audio_buffer.h"
#include "core/audio_packet.h"
#include "platform/audio_converter.h"

namespace qel {

// Turns the capture's PCM buffers into AAC packets (48 kHz, stereo, 1024
// frames per unit) at a fixed bit rate, one AudioPacket for what one buffer
// completes. Any buffer size works: sound that does not fill a unit waits for
// the next call. The first packet after each new input format carries the
// decoder configuration; `seq` counts from 1 for the encoder's whole life.
// Used from one queue at a time; it has no lock.
class AudioEncoder {
 public:
  // The wire's unit count is one byte; further units wait for the next call.
  static constexpr size_t maxUnits = 255;

  // Nothing when the codec refuses the output at `kbps` × 1000 bit/s.
  static std::unique_ptr<AudioEncoder> make(platform::AudioConverterFactory& converters, int kbps);

  // Nothing when the buffer completes no unit or its format cannot be
  // converted (the next buffer tries again).
  std::optional<tavrin::AudioPacket> encode(const tavrin::AudioBuffer& buffer);

  int kbps() const { return kbps_; }
  int bitRate() const { return converter_->bitRate(); }
  uint32_t seq() const { return seq_; }

 private:
  AudioEncoder(int kbps, std::unique_ptr<platform::AudioConverter> converter)
      : kbps_(kbps), converter_(std::move(converter)) {}

  int kbps_;
  std::unique_ptr<platform::AudioConverter> converter_;
  std::optional<tavrin::AudioFormat> inputFormat_;
  uint32_t seq_ = 0;
  bool cookieSent_ = false;
};

}  // namespace qel
