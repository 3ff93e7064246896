#include "hostkit/stream/cursor_shape.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

namespace qel {

namespace {

// The hash key, chosen once per process.
const std::array<uint8_t, 16>& runKey() {
  static const std::array<uint8_t, 16> key = [] {
    std::array<uint8_t, 16> k{};
    if (auto random = tavrin::secureRandomBytes(k.size())) {
      std::memcpy(k.data(), random->data(), k.size());
    } else {
      // The key only keeps identifiers from one run to the next; it guards no secret.
      std::random_device device;
      for (auto& byte : k) byte = static_cast<uint8_t>(device());
    }
    return k;
  }();
  return key;
}

// SipHash-2-4 with a 64-bit result, keyed for this run.
std::optional<uint64_t> keyedHash(const uint8_t* data, size_t size, double hotX, double hotY) {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  if (!mac) return std::nullopt;
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  if (!context) return std::nullopt;
  size_t outputSize = 8;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &outputSize), OSSL_PARAM_END};
  // Negative zero counts as zero: the same hot spot is the same picture.
  const double spot[2] = {hotX == 0 ? 0.0 : hotX, hotY == 0 ? 0.0 : hotY};
  std::array<uint8_t, 8> digest{};
  size_t written = 0;
  const bool ok = EVP_MAC_init(context, runKey().data(), runKey().size(), params) &&
                  EVP_MAC_update(context, data, size) &&
                  EVP_MAC_update(context, reinterpret_cast<const uint8_t*>(spot), sizeof spot) &&
                  EVP_MAC_final(context, digest.data(), &written, digest.size()) && written == digest.size();
  EVP_MAC_CTX_free(context);
  if (!ok) return std::nullopt;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | digest[i];
  return value;
}

std::string hex(uint64_t value) {
  char text[17];
  const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

// Draws `cursor` over the whole of `bitmap`: pixel copies for whole-number
// enlargements (crisp edges), bilinear sampling of the premultiplied pixels
// otherwise.
void draw(const platform::CursorImage& cursor, platform::RGBABitmap& bitmap) {
  const int sw = cursor.width;
  const int sh = cursor.height;
  const int dw = bitmap.width;
  const int dh = bitmap.height;
  const uint8_t* source = cursor.pixels.data();
  auto at = [&](int x, int y) { return source + (static_cast<size_t>(y) * sw + x) * 4; };
  const bool whole = dw % sw == 0 && dh % sh == 0;
  for (int y = 0; y < dh; ++y) {
    uint8_t* row = bitmap.pixels.data() + y * bitmap.bytesPerRow;
    for (int x = 0; x < dw; ++x) {
      uint8_t* out = row + x * 4;
      if (whole) {
        std::memcpy(out, at(x / (dw / sw), y / (dh / sh)), 4);
        continue;
      }
      const double fx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, double(sw - 1));
      const double fy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, double(sh - 1));
      const int x0 = static_cast<int>(fx);
      const int y0 = static_cast<int>(fy);
      const int x1 = std::min(x0 + 1, sw - 1);
      const int y1 = std::min(y0 + 1, sh - 1);
      const double ax = fx - x0;
      const double ay = fy - y0;
      for (int c = 0; c < 4; ++c) {
        const double top = at(x0, y0)[c] * (1 - ax) + at(x1, y0)[c] * ax;
        const double bottom = at(x0, y1)[c] * (1 - ax) + at(x1, y1)[c] * ax;
        out[c] = static_cast<uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
      }
    }
  }
}

}  // namespace

std::optional<RenderedCursor> RenderedCursor::of(const platform::CursorImage& cursor) {
  if (cursor.width <= 0 || cursor.height <= 0 || !(cursor.scale > 0) ||
      cursor.pixels.size() < static_cast<size_t>(cursor.width) * cursor.height * 4) {
    return std::nullopt;
  }
  const double w = cursor.pointWidth();
  const double h = cursor.pointHeight();
  if (!(w >= smallest && w <= largest && h >= smallest && h <= largest)) return std::nullopt;

  RenderedCursor rendered;
  rendered.shape = CursorShape{{}, {}, w, h, cursor.hotX, cursor.hotY};
  auto& bitmap = rendered.bitmap;
  bitmap.width = static_cast<int>(std::trunc(2 * w));
  bitmap.height = static_cast<int>(std::trunc(2 * h));
  bitmap.bytesPerRow = static_cast<size_t>(bitmap.width) * 4;
  bitmap.premultiplied = true;
  bitmap.pixels.assign(bitmap.bytesPerRow * bitmap.height, 0);
  draw(cursor, bitmap);

  const auto hash = keyedHash(bitmap.pixels.data(), bitmap.pixels.size(), cursor.hotX, cursor.hotY);
  if (!hash) return std::nullopt;
  rendered.shape.id = hex(*hash);
  return rendered;
}

std::optional<CursorShape> RenderedCursor::encoded() const {
  auto png = platform::PNGCodec::encode(bitmap);
  if (!png) return std::nullopt;
  CursorShape result = shape;
  result.png = std::move(*png);
  return result;
}

std::optional<CursorShape> CursorShape::of(const platform::CursorImage& cursor) {
  const auto rendered = RenderedCursor::of(cursor);
  return rendered ? rendered->encoded() : std::nullopt;
}

}  // namespace qel
