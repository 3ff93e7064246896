#include "app/connect/connect_code.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace qel::app {

std::optional<ConnectCode> ConnectCode::make(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The smallest version is picked by the library (version 0); byte mode
  // keeps the text exactly as given, whatever characters it holds.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  const auto count = static_cast<size_t>(code->width) * code->width;
  std::vector<uint8_t> dark(count);
  // The lowest bit of each byte is the module's colour; the others say
  // which part of the symbol it belongs to.
  for (size_t at = 0; at < count; ++at) dark[at] = code->data[at] & 1;
  return ConnectCode(code->width, std::move(dark));
}

std::vector<uint8_t> ConnectCode::picture() const {
  const int side = pictureSide();
  std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, 255);
  for (int y = 0; y < modules_; ++y)
    for (int x = 0; x < modules_; ++x) {
      if (!dark(x, y)) continue;
      const int left = (x + borderModules) * pixelsPerModule;
      const int top = (y + borderModules) * pixelsPerModule;
      for (int row = top; row < top + pixelsPerModule; ++row)
        std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(row) * side + left, pixelsPerModule, uint8_t{0});
    }
  return pixels;
}

}  // namespace qel::app
