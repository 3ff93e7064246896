#pragma once

#include <memory>
#include <optional>

#include "core/audio_buffer.h"
#include "core/audio_packet.h"
#include "platform/aac_decoder.h"

namespace tavrin::client {

// Turns the host's sound packets into float PCM buffers (48 kHz, stereo, one
// buffer per channel). A packet with a cookie always builds the codec again
// from it; a cookie the codec refuses keeps the codec there was. All units of
// a packet decode into one buffer of at most 1024 frames a unit.
class AudioDecoder {
 public:
  static constexpr AudioFormat outputFormat = platform::AacDecoder::outputFormat;

  // Without a factory nothing decodes.
  explicit AudioDecoder(std::shared_ptr<platform::AacDecoderFactory> factory) : factory_(std::move(factory)) {}

  // Nothing for a packet without units, one whose cookie makes no codec
  // while there is none, one that does not decode, or one that decodes to
  // no sound.
  std::optional<AudioBuffer> decode(const AudioPacket& packet);
  // Forgets the codec; the next packet builds it again.
  void reset() { codec_.reset(); }
  bool hasCodec() const { return codec_ != nullptr; }

 private:
  bool build(const Bytes& cookie);

  std::shared_ptr<platform::AacDecoderFactory> factory_;
  std::unique_ptr<platform::AacDecoder> codec_;
  // A refused cookie is logged once until one is taken again.
  bool refusalLogged_ = false;
};

}  // namespace tavrin::client
