#include "tests/support/picture_fixtures.h"
#include "tests/support/built_path.h"

#include <vips/vips.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrin::test {
namespace {

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

void startVips() {
  static const bool started = VIPS_INIT("tavrin-tests") == 0;
  if (!started) throw std::runtime_error("libvips does not start");
}

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void putBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

Bytes chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  putBigEndian(out, uint32_t(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t crc = crc32(data.data(), data.size(), crc32(out.data() + 4, 4));
  putBigEndian(out, crc);
  return out;
}

Bytes save(VipsImage* image, PictureType type) {
  void* buffer = nullptr;
  size_t length = 0;
  int status = -1;
  switch (type) {
    case PictureType::png:
      status = vips_pngsave_buffer(image, &buffer, &length, nullptr);
      break;
    case PictureType::jpeg:
      status = vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr);
      break;
    case PictureType::tiff:
      status = vips_tiffsave_buffer(image, &buffer, &length, nullptr);
      break;
    case PictureType::gif:
      status = vips_gifsave_buffer(image, &buffer, &length, nullptr);
      break;
    case PictureType::webp:
      status = vips_webpsave_buffer(image, &buffer, &length, "lossless", TRUE, nullptr);
      break;
    case PictureType::heic:
    case PictureType::heif:
      status =
          vips_heifsave_buffer(image, &buffer, &length, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
      break;
  }
  if (status != 0) {
    const std::string error = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error("libvips cannot save the fixture: " + error);
  }
  Bytes out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  g_free(buffer);
  return out;
}

}  // namespace

Bytes makePicture(const PictureFixture& fixture) {
  if (fixture.type != PictureType::heic && fixture.type != PictureType::heif) return makePictureHere(fixture);
  // The program is built with the tests; its own leak check is off.
  const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") +
                              tavrin::test::builtPath(TAVRIN_HEIF_FIXTURE) + "' " + std::to_string(fixture.width) +
                              " " + std::to_string(fixture.height) + " " + std::to_string(fixture.orientation) + " " +
                              (fixture.transparentLeft ? "1" : "0") + " " + (fixture.noise ? "1" : "0");
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start " + command);
  Bytes out;
  uint8_t block[65536];
  for (size_t got; (got = fread(block, 1, sizeof block, pipe)) > 0;) out.insert(out.end(), block, block + got);
  if (pclose(pipe) != 0 || out.empty()) throw std::runtime_error("no picture from " + command);
  return out;
}

Bytes makePictureHere(const PictureFixture& fixture) {
  startVips();
  const int bands = fixture.transparentLeft ? 4 : 3;
  std::vector<uint8_t> pixels(size_t(fixture.width) * fixture.height * bands);
  std::mt19937 random(7);
  for (int y = 0; y < fixture.height; ++y) {
    for (int x = 0; x < fixture.width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * fixture.width + x) * bands];
      const bool red = x < fixture.width / 2 && y < fixture.height / 2;
      for (int c = 0; c < 3; ++c) {
        p[c] = fixture.noise ? uint8_t(random())
               : red         ? (c == 0 ? 255 : 0)
                             : uint8_t((x + y) * 255 / (fixture.width + fixture.height));
      }
      if (bands == 4) p[3] = x < fixture.width / 2 ? 0 : 255;
    }
  }
  Image image(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), fixture.width, fixture.height, bands,
                                              VIPS_FORMAT_UCHAR));
  if (!image) throw std::runtime_error("libvips cannot make the fixture");
  image->Type = VIPS_INTERPRETATION_sRGB;
  if (fixture.orientation) vips_image_set_int(image.get(), VIPS_META_ORIENTATION, fixture.orientation);
  return save(image.get(), fixture.type);
}

std::vector<int> DecodedPicture::at(int x, int y) const {
  std::vector<int> samples;
  for (int c = 0; c < bands; ++c) samples.push_back(pixels[(size_t(y) * width + x) * bands + c]);
  return samples;
}

std::optional<DecodedPicture> decodePicture(const Bytes& bytes) {
  startVips();
  VipsImage* raw = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!raw) {
    vips_error_clear();
    return std::nullopt;
  }
  Image image(raw);
  DecodedPicture decoded;
  decoded.hasExif = vips_image_get_typeof(raw, VIPS_META_EXIF_NAME) != 0;
  decoded.hasOrientation = vips_image_get_typeof(raw, VIPS_META_ORIENTATION) != 0;
  decoded.hasProfile = vips_image_get_typeof(raw, VIPS_META_ICC_NAME) != 0;
  size_t size = 0;
  void* memory = vips_image_write_to_memory(raw, &size);
  if (!memory || vips_image_get_format(raw) != VIPS_FORMAT_UCHAR) {
    g_free(memory);
    vips_error_clear();
    return std::nullopt;
  }
  decoded.width = vips_image_get_width(raw);
  decoded.height = vips_image_get_height(raw);
  decoded.bands = vips_image_get_bands(raw);
  decoded.pixels.assign(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
  g_free(memory);
  return decoded;
}

Bytes padPNG(const Bytes& png, size_t total) {
  constexpr size_t signatureAndHeader = 8 + 25;
  if (png.size() < signatureAndHeader || total < png.size() + 12) throw std::invalid_argument("cannot pad");
  Bytes out(png.begin(), png.begin() + signatureAndHeader);
  const Bytes padding = chunk("paDd", Bytes(total - png.size() - 12, 0x5a));
  out.insert(out.end(), padding.begin(), padding.end());
  out.insert(out.end(), png.begin() + signatureAndHeader, png.end());
  return out;
}

Bytes pngAnnouncing(uint32_t width, uint32_t height) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
  for (const Bytes& part : {chunk("IHDR", header), chunk("IDAT", Bytes{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}),
                            chunk("IEND", {})}) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

Bytes announcing(const Bytes& picture, uint16_t width, uint16_t height) {
  Bytes out = picture;
  auto put16 = [&](size_t at, uint16_t value, bool bigEndian) {
    out.at(at) = uint8_t(bigEndian ? value >> 8 : value);
    out.at(at + 1) = uint8_t(bigEndian ? value : value >> 8);
  };
  if (std::memcmp(out.data(), "GIF8", 4) == 0) {
    // The logical screen, then the first picture's own size.
    put16(6, width, false);
    put16(8, height, false);
    const size_t palette = (out.at(10) & 0x80) ? 3u << ((out[10] & 7) + 1) : 0;
    size_t at = 13 + palette;
    while (out.at(at) == 0x21) {  // extension blocks before the picture
      at += 2;
      while (out.at(at)) at += out[at] + 1;
      ++at;
    }
    if (out.at(at) != 0x2c) throw std::invalid_argument("no picture in the GIF");
    put16(at + 5, width, false);
    put16(at + 7, height, false);
    return out;
  }
  if (out.size() > 2 && out[0] == 0xff && out[1] == 0xd8) {
    for (size_t at = 2; at + 9 < out.size();) {
      if (out[at] != 0xff) throw std::invalid_argument("broken JPEG");
      const uint8_t marker = out[at + 1];
      if (marker >= 0xc0 && marker <= 0xc3) {
        put16(at + 5, height, true);
        put16(at + 7, width, true);
        return out;
      }
      at += 2 + (size_t(out[at + 2]) << 8 | out[at + 3]);
    }
    throw std::invalid_argument("no frame header in the JPEG");
  }
  if (out.size() < 33 || std::memcmp(out.data() + 12, "IHDR", 4) != 0) throw std::invalid_argument("not a PNG");
  Bytes body(out.begin() + 16, out.begin() + 29);
  body[0] = body[1] = 0;
  body[2] = uint8_t(width >> 8), body[3] = uint8_t(width);
  body[4] = body[5] = 0;
  body[6] = uint8_t(height >> 8), body[7] = uint8_t(height);
  const Bytes patched = chunk("IHDR", body);
  std::copy(patched.begin(), patched.end(), out.begin() + 8);
  return out;
}

}  // namespace tavrin::test
