#include "platform/fake/aac_decoder.h"

#include <algorithm>
#include <cstring>

namespace platform::fake {

namespace {

// A unit: "FAKE", the level as a float, the frame count as two bytes.
constexpr uint8_t kMagic[4] = {'F', 'A', 'K', 'E'};
constexpr size_t kUnitSize = 4 + sizeof(float) + 2;

class AacDecoder final : public platform::AacDecoder {
 public:
  bool decode(const std::vector<tavrin::Bytes>& units, tavrin::AudioBuffer& into) override {
    if (into.format != outputFormat || into.buffers.size() != 2) return false;
    const uint32_t capacity = uint32_t(std::min(into.buffers[0].size(), into.buffers[1].size()) / sizeof(float));
    for (const auto& unit : units) {
      if (unit.size() != kUnitSize || std::memcmp(unit.data(), kMagic, 4) != 0) return false;
      float level;
      std::memcpy(&level, unit.data() + 4, sizeof level);
      const uint32_t frames = uint32_t(unit[8]) | uint32_t(unit[9]) << 8;
      for (uint32_t i = 0; i < frames && into.frames < capacity; ++i, ++into.frames)
        for (auto& channel : into.buffers)
          std::memcpy(channel.data() + size_t(into.frames) * sizeof level, &level, sizeof level);
    }
    return true;
  }
};

}  // namespace

tavrin::Bytes AacDecoderFactory::unit(float level, uint16_t frames) {
  tavrin::Bytes bytes(kMagic, kMagic + 4);
  bytes.resize(kUnitSize);
  std::memcpy(bytes.data() + 4, &level, sizeof level);
  bytes[8] = uint8_t(frames & 0xff);
  bytes[9] = uint8_t(frames >> 8);
  return bytes;
}

std::unique_ptr<platform::AacDecoder> AacDecoderFactory::make(const tavrin::Bytes& cookie) {
  std::lock_guard lock(state_->mutex);
  if (std::find(state_->refused.begin(), state_->refused.end(), cookie) != state_->refused.end()) return nullptr;
  state_->made.push_back(cookie);
  return std::make_unique<AacDecoder>();
}

void AacDecoderFactory::refuse(tavrin::Bytes cookie) {
  std::lock_guard lock(state_->mutex);
  state_->refused.push_back(std::move(cookie));
}

std::vector<tavrin::Bytes> AacDecoderFactory::made() const {
  std::lock_guard lock(state_->mutex);
  return state_->made;
}

}  // namespace platform::fake
