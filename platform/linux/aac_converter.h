#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_converter.h"

namespace platform::linux {

// AAC through one of two encoders, with libswresample turning any input
// into the encoder's 48 kHz stereo samples and a sample FIFO cutting them
// into 1024-frame access units. Runs on the calling thread, one core.
// Which encoder, and how libavcodec's own searches: its options by name and
// value, and the highest frequency it codes (0: the codec picks one from the
// bit rate).
struct AacTuning {
  enum class Coder {
    // libavcodec's own encoder.
    libav,
    // VisualOn's, where it takes the bit rate; libavcodec's elsewhere.
    visualOn,
  };
  std::vector<std::pair<std::string, std::string>> options;
  int cutoff = 0;
  Coder coder = Coder::libav;

  // What the host uses: the codec's own choices less the tools that cost
  // processor time and bring nothing at the host's bit rates
  // (bench_audio_quality weighs each against the sound it gives).
  static AacTuning standard();
};

class AacConverter final : public platform::AudioConverter {
 public:
  // Nothing when the codec cannot be opened at this bit rate with `tuning`.
  static std::unique_ptr<AacConverter> make(int bitRate, const AacTuning& tuning = AacTuning::standard());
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
