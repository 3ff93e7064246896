#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_words.h"
#include "core/text.h"

namespace tavrin {

// The container kinds of the pictures a clipboard exchange accepts.
enum class PictureType { png, jpeg, tiff, gif, heic, heif, webp };

template <>
struct EnumWords<PictureType> {
  static constexpr std::array<std::string_view, 7> words{"public.png",          "public.jpeg", "public.tiff",
                                                         "com.compuserve.gif",  "public.heic", "public.heif",
                                                         "org.webmproject.webp"};
};

// What a picture is, read from its header without decoding it.
struct PictureHeader {
  PictureType type = PictureType::png;
  // Pixel size as stored (before the orientation is applied); nothing when
  // the header does not say.
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  // The EXIF orientation, 1 (upright) to 8.
  int orientation = 1;

  bool operator==(const PictureHeader&) const = default;
};

// The pixel work clipboard pictures need. Core decides what to ask; the
// platform layer decodes and encodes. Implementations are safe to call from
// any thread and log nothing: a picture they cannot handle gives nothing.
class PictureCodec {
 public:
  virtual ~PictureCodec() = default;
  // The picture's header, or nothing for bytes that are no picture of a
  // known type, a broken header, or a picture too large to decode.
  virtual std::optional<PictureHeader> header(std::span<const uint8_t> bytes) = 0;
  // A JPEG of the whole picture whose longer side is at most `longestSide`
  // (never enlarged), upright, 8-bit sRGB, transparency on white, no
  // metadata, at `quality` from 0 to 1. Nothing when it cannot be made.
  virtual std::optional<Bytes> jpeg(std::span<const uint8_t> bytes, int64_t longestSide, double quality) = 0;
  // The texts of the QR codes a picture shows, read from the picture, or,
  // when it has more than `maxPixels` pixels, from a copy reduced to about
  // that many; empty for none and from a codec that reads no codes.
  virtual std::vector<std::string> qrCodes(std::span<const uint8_t> bytes, int64_t maxPixels) {
    (void)bytes;
    (void)maxPixels;
    return {};
  }
};

}  // namespace tavrin
