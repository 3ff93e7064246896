#pragma once

#include <memory>

#include "platform/audio_converter.h"

namespace platform::linux {

// AAC through libavcodec's own encoder, with libswresample turning any input
// into the codec's 48 kHz stereo float planes and a sample FIFO cutting them
// into 1024-frame access units. Runs on the calling thread, one core.
class AacConverter final : public platform::AudioConverter {
 public:
  // Nothing when the codec cannot be opened at this bit rate.
  static std::unique_ptr<AacConverter> make(int bitRate);
  ~AacConverter() override;

  int bitRate() const override;
  bool setInputFormat(const tavrin::AudioFormat& format) override;
  std::vector<tavrin::Bytes> convert(const tavrin::AudioBuffer& buffer, size_t maxUnits) override;
  tavrin::Bytes magicCookie() const override;

 private:
  struct Codec;
  explicit AacConverter(std::unique_ptr<Codec> codec);
  std::unique_ptr<Codec> codec_;
};

class AacConverterFactory final : public platform::AudioConverterFactory {
 public:
  std::unique_ptr<platform::AudioConverter> make(int bitRate) override { return AacConverter::make(bitRate); }
};

}  // namespace platform::linux
