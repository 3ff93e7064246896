#include "platform/fake/audio_converter.h"

#include <algorithm>
#include <optional>

namespace platform::fake {

namespace {

class Converter final : public platform::AudioConverter {
 public:
  Converter(std::shared_ptr<AudioConverterFactory::State> state, int bitRate)
      : state_(std::move(state)), bitRate_(bitRate) {}

  int bitRate() const override { return bitRate_; }

  bool setInputFormat(const tavrin::AudioFormat& format) override {
    std::lock_guard lock(state_->mutex);
    const auto& refused = state_->script.refusedInputs;
    if (!format.isValid() || std::find(refused.begin(), refused.end(), format) != refused.end()) return false;
    input_ = format;
    state_->record.inputFormats.push_back(format);
    return true;
  }

  std::vector<tavrin::Bytes> convert(const tavrin::AudioBuffer& buffer, size_t maxUnits) override {
    if (input_ && buffer.format == *input_) {
      pending_ += buffer.usableFrames();
      std::lock_guard lock(state_->mutex);
      state_->record.framesTaken += buffer.usableFrames();
    }
    std::vector<tavrin::Bytes> units;
    while (pending_ >= 1024 && units.size() < maxUnits) {
      pending_ -= 1024;
      const uint32_t n = made_++;
      units.push_back({uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    }
    return units;
  }

  tavrin::Bytes magicCookie() const override {
    std::lock_guard lock(state_->mutex);
    return state_->script.cookie;
  }

 private:
  std::shared_ptr<AudioConverterFactory::State> state_;
  int bitRate_;
  std::optional<tavrin::AudioFormat> input_;
  uint64_t pending_ = 0;
  uint32_t made_ = 0;
};

}  // namespace

std::unique_ptr<platform::AudioConverter> AudioConverterFactory::make(int bitRate) {
  std::lock_guard lock(state_->mutex);
  if (state_->script.refuseOutput || bitRate <= 0) return nullptr;
  state_->record.bitRates.push_back(bitRate);
  return std::make_unique<Converter>(state_, bitRate);
}

void AudioConverterFactory::script(const Script& script) {
  std::lock_guard lock(state_->mutex);
  state_->script = script;
}

void AudioConverterFactory::refuseOutput(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->script.refuseOutput = refuse;
}

void AudioConverterFactory::refuseInput(const tavrin::AudioFormat& format) {
  std::lock_guard lock(state_->mutex);
  state_->script.refusedInputs.push_back(format);
}

void AudioConverterFactory::setCookie(tavrin::Bytes cookie) {
  std::lock_guard lock(state_->mutex);
  state_->script.cookie = std::move(cookie);
}

AudioConverterFactory::Record AudioConverterFactory::record() const {
  std::lock_guard lock(state_->mutex);
  return state_->record;
}

}  // namespace platform::fake
