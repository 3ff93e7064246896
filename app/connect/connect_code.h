#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::app {

// The QR code of a text, as modules: the text's UTF-8 bytes in byte mode
// with medium error correction, in the smallest version that holds them.
// Made on the main thread; it keeps the text nowhere and logs nothing, since
// the text it is given is the pairing link with its token.
class ConnectCode {
 public:
  // Each module is drawn as a square of this many pixels, and the picture
  // has a white border of one module around the code.
  static constexpr int pixelsPerModule = 10;
  static constexpr int borderModules = 1;

  // Nothing when no QR code can hold the text (too long) or it is empty.
  static std::optional<ConnectCode> make(std::string_view text);

  // Modules on one side of the code, its own quiet zone left out.
  int modules() const { return modules_; }
  bool dark(int x, int y) const { return dark_[static_cast<size_t>(y) * modules_ + x] != 0; }

  // The side of the picture in pixels, border included.
  int pictureSide() const { return (modules_ + 2 * borderModules) * pixelsPerModule; }
  // The picture's pixels, row by row: 0 for black, 255 for white.
  std::vector<uint8_t> picture() const;

  bool operator==(const ConnectCode&) const = default;

 private:
  ConnectCode(int modules, std::vector<uint8_t> dark) : modules_(modules), dark_(std::move(dark)) {}
  int modules_ = 0;
  std::vector<uint8_t> dark_;
};

}  // namespace qel::app
