#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

#include <array>
#include <cstdio>

#include "platform/linux/aac_unit_coder.h"

namespace platform::linux {

namespace {

// The most one unit can take: 6,144 bits a channel.
constexpr size_t kMostUnitBytes = 6144 / 8 * AacUnitCoder::kChannels;
// 4 to 160 kbit/s a channel.
constexpr int kLeastBitRate = 4000 * AacUnitCoder::kChannels;
constexpr int kMostBitRate = 160000 * AacUnitCoder::kChannels;

std::string statusText(VO_U32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", unsigned(value));
  return text;
}

class VisualOnCoder final : public AacUnitCoder {
 public:
  static std::unique_ptr<VisualOnCoder> make(int bitRate) {
    auto coder = std::unique_ptr<VisualOnCoder>(new VisualOnCoder(bitRate));
    if (voGetAACEncAPI(&coder->api_) != VO_ERR_NONE) return nullptr;
    VO_CODEC_INIT_USERDATA user{};
    user.memflag = VO_IMF_USERMEMOPERATOR;
    user.memData = &coder->memory_;
    if (coder->api_.Init(&coder->handle_, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE) {
      coder->handle_ = nullptr;
      return nullptr;
    }
    AACENC_PARAM parameters{};
    parameters.sampleRate = kRate;
    parameters.bitRate = bitRate;
    parameters.nChannels = kChannels;
    parameters.adtsUsed = 0;
    if (coder->api_.SetParam(coder->handle_, VO_PID_AAC_ENCPARAM, &parameters) != VO_ERR_NONE) return nullptr;
    return coder;
  }

  ~VisualOnCoder() override {
    if (handle_) api_.Uninit(handle_);
  }

  Layout layout() const override { return Layout::int16Interleaved; }
  int bitRate() const override { return bitRate_; }

  std::string encode(uint8_t* const* planes, std::deque<tavrin::Bytes>& ready) override {
    VO_CODECBUFFER input{};
    input.Buffer = planes[0];
    input.Length = kFramesPerUnit * kChannels * sizeof(int16_t);
    if (const VO_U32 status = api_.SetInputData(handle_, &input); status != VO_ERR_NONE)
      return "VisualOn's coder refused the unit (status " + statusText(status) + ")";
    // One unit in, one unit out: the coder's delay is inside its units.
    VO_CODECBUFFER output{};
    output.Buffer = out_.data();
    output.Length = VO_U32(out_.size());
    VO_AUDIO_OUTPUTINFO info{};
    const VO_U32 status = api_.GetOutputData(handle_, &output, &info);
    if (status == VO_ERR_INPUT_BUFFER_SMALL) return {};
    if (status != VO_ERR_NONE) return "VisualOn's coder failed on the unit (status " + statusText(status) + ")";
    if (output.Length > out_.size()) return "VisualOn's coder gave a unit longer than AAC allows";
    if (output.Length > 0) ready.emplace_back(out_.data(), out_.data() + output.Length);
    return {};
  }

  tavrin::Bytes config() const override { return aacLowComplexityConfig(); }

 private:
  explicit VisualOnCoder(int bitRate) : bitRate_(bitRate) {}

  int bitRate_;
  VO_AUDIO_CODECAPI api_{};
  VO_MEM_OPERATOR memory_{cmnMemAlloc, cmnMemFree, cmnMemSet, cmnMemCopy, cmnMemCheck, cmnMemCompare, cmnMemMove};
  VO_HANDLE handle_ = nullptr;
  std::array<uint8_t, kMostUnitBytes> out_{};
};

}  // namespace

std::unique_ptr<AacUnitCoder> makeVisualOnCoder(int bitRate) {
  // Outside these it quietly codes at 128 kbit/s.
  if (bitRate < kLeastBitRate || bitRate > kMostBitRate) return nullptr;
  return VisualOnCoder::make(bitRate);
}

tavrin::Bytes aacLowComplexityConfig() {
  // 5 bits object type (2: AAC-LC), 4 bits rate index (3: 48 kHz), 4 bits
  // channel configuration, then three zero bits (1024-frame units, no core
  // coder, no extension).
  constexpr unsigned objectType = 2, rateIndex = 3, channels = AacUnitCoder::kChannels;
  const unsigned bits = objectType << 11 | rateIndex << 7 | channels << 3;
  return {uint8_t(bits >> 8), uint8_t(bits & 0xff)};
}

}  // namespace platform::linux
