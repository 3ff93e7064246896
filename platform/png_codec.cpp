#include "platform/png_codec.h"

#include <png.h>

#include <cstring>

namespace platform {

std::optional<tavrin::Bytes> PNGCodec::encode(const RGBABitmap& bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
  const size_t rowBytes = static_cast<size_t>(bitmap.width) * 4;
  if (bitmap.bytesPerRow < rowBytes || bitmap.pixels.size() < bitmap.bytesPerRow * (bitmap.height - 1) + rowBytes) {
    return std::nullopt;
  }
  // PNG keeps straight alpha.
  std::vector<uint8_t> straight(rowBytes * bitmap.height);
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t* from = bitmap.pixels.data() + y * bitmap.bytesPerRow;
    uint8_t* to = straight.data() + y * rowBytes;
    if (!bitmap.premultiplied) {
      std::memcpy(to, from, rowBytes);
      continue;
    }
    for (size_t x = 0; x < rowBytes; x += 4) {
      const unsigned alpha = from[x + 3];
      for (int c = 0; c < 3; ++c) {
        const unsigned value = alpha == 0 ? 0 : (from[x + c] * 255u + alpha / 2) / alpha;
        to[x + c] = static_cast<uint8_t>(value > 255 ? 255 : value);
      }
      to[x + 3] = static_cast<uint8_t>(alpha);
    }
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(bitmap.width);
  image.height = static_cast<png_uint_32>(bitmap.height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, straight.data(), static_cast<png_int_32>(rowBytes),
                                 nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  tavrin::Bytes png(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, straight.data(), static_cast<png_int_32>(rowBytes),
                                 nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png.resize(size);
  return png;
}

std::optional<RGBABitmap> PNGCodec::decode(const tavrin::Bytes& png, size_t maxPixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 || static_cast<size_t>(image.width) * image.height > maxPixels) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RGBABitmap bitmap;
  bitmap.width = static_cast<int>(image.width);
  bitmap.height = static_cast<int>(image.height);
  bitmap.bytesPerRow = static_cast<size_t>(image.width) * 4;
  bitmap.premultiplied = false;
  bitmap.pixels.resize(bitmap.bytesPerRow * image.height);
  if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), static_cast<png_int_32>(bitmap.bytesPerRow),
                             nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return bitmap;
}

}  // namespace platform
