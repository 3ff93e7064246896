#include "platform/fake/image_codec.h"

namespace platform::fake {

std::vector<int64_t> ImageCodec::sides() const {
  std::lock_guard lock(mutex_);
  std::vector<int64_t> sides;
  for (const auto& request : requests_) sides.push_back(request.longestSide);
  return sides;
}

std::optional<tavrin::PictureHeader> ImageCodec::header(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  const auto found = pictures_.find(tavrin::Bytes(bytes.begin(), bytes.end()));
  return found == pictures_.end() ? std::nullopt : found->second.header;
}

std::optional<tavrin::Bytes> ImageCodec::jpeg(std::span<const uint8_t> bytes, int64_t longestSide, double quality) {
  std::lock_guard lock(mutex_);
  requests_.push_back({bytes.size(), longestSide, quality});
  const auto found = pictures_.find(tavrin::Bytes(bytes.begin(), bytes.end()));
  if (found == pictures_.end()) return std::nullopt;
  const auto& picture = found->second;
  const auto atSide = picture.jpegs.find(longestSide);
  return atSide == picture.jpegs.end() ? picture.otherSides : atSide->second;
}

}  // namespace platform::fake
