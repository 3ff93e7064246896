#pragma once

#include <memory>

#include "platform/aac_decoder.h"

namespace platform::linux {

// AAC through libavcodec's own decoder. Sound that is not already 48 kHz
// stereo float planes goes through libswresample. Runs on the calling thread.
class LibavAacDecoderFactory final : public platform::AacDecoderFactory {
 public:
  std::unique_ptr<platform::AacDecoder> make(const tavrin::Bytes& cookie) override;
};

}  // namespace platform::linux
