#include "platform/image_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix, size_t offset = 0) {
  return bytes.size() >= offset + prefix.size() &&
         std::memcmp(bytes.data() + offset, prefix.data(), prefix.size()) == 0;
}

uint32_t bigEndian32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
         uint32_t(bytes[offset + 3]);
}

// The brands of an ISO media file's leading "ftyp" box: major first, then the
// compatible ones.
std::optional<tavrin::PictureType> heifKind(std::span<const uint8_t> bytes) {
  if (bytes.size() < 16 || !startsWith(bytes, "ftyp", 4)) return std::nullopt;
  const size_t boxSize = std::min<size_t>(bigEndian32(bytes, 0), bytes.size());
  if (boxSize < 16) return std::nullopt;
  constexpr std::array<std::string_view, 8> hevcBrands{"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"};
  auto brandAt = [&](size_t offset) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()) + offset, 4);
  };
  const std::string_view major = brandAt(8);
  bool hevc = std::find(hevcBrands.begin(), hevcBrands.end(), major) != hevcBrands.end();
  for (size_t offset = 16; !hevc && offset + 4 <= boxSize; offset += 4) {
    hevc = std::find(hevcBrands.begin(), hevcBrands.end(), brandAt(offset)) != hevcBrands.end();
  }
  if (hevc) return tavrin::PictureType::heic;
  if (major == "mif1" || major == "msf1") {
    for (size_t offset = 16; offset + 4 <= boxSize; offset += 4) {
      if (brandAt(offset) == "avif" || brandAt(offset) == "avis") return std::nullopt;
    }
    return tavrin::PictureType::heif;
  }
  return std::nullopt;
}

}  // namespace

std::optional<tavrin::PictureType> ImageCodec::sniff(std::span<const uint8_t> bytes) {
  using tavrin::PictureType;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return PictureType::png;
  if (startsWith(bytes, "\xff\xd8\xff")) return PictureType::jpeg;
  if (startsWith(bytes, std::string_view("II*\0", 4)) || startsWith(bytes, std::string_view("MM\0*", 4)) ||
      startsWith(bytes, std::string_view("II+\0", 4)) || startsWith(bytes, std::string_view("MM\0+", 4))) {
    return PictureType::tiff;
  }
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return PictureType::gif;
  if (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) return PictureType::webp;
  return heifKind(bytes);
}

}  // namespace platform
