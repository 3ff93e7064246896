#include "platform/qt/qt_png.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <climits>

namespace platform::qt {

std::optional<tavrin::Bytes> pngOf(const tavrin::Bytes& picture) {
  QImage image;
  if (!image.loadFromData(picture.data(), static_cast<int>(std::min<size_t>(picture.size(), INT_MAX))))
    return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return tavrin::Bytes(png.begin(), png.end());
}

}  // namespace platform::qt
