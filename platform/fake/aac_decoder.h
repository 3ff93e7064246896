#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/aac_decoder.h"

namespace platform::fake {

// A stand-in codec whose units say what they decode to: a unit made by
// unit(level, frames) decodes to `frames` frames of `level` in both channels;
// any other unit does not decode. Cookies the test refuses make no decoder.
class AacDecoderFactory final : public platform::AacDecoderFactory {
 public:
  static tavrin::Bytes unit(float level, uint16_t frames = 1024);

  std::unique_ptr<platform::AacDecoder> make(const tavrin::Bytes& cookie) override;

  void refuse(tavrin::Bytes cookie);
  // The cookies of the decoders made, in order.
  std::vector<tavrin::Bytes> made() const;

 private:
  struct State {
    std::mutex mutex;
    std::vector<tavrin::Bytes> refused;
    std::vector<tavrin::Bytes> made;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace platform::fake
