#pragma once

#include <QImage>
#include <filesystem>
#include <memory>

#include "widget/shelf_timeline_provider.h"

namespace widget {

// A thumbnail decoded by Qt.
class QtPicture : public Picture {
 public:
  explicit QtPicture(QImage image) : image_(std::move(image)) {}
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// Largest thumbnail side the widget decodes; the writer makes at most 128.
inline constexpr int maxThumbSide = 1024;

// The program's loader: decodes `file` when its header says a picture of at
// most maxThumbSide pixels on each side, so a feed cannot make the widget
// decode a huge picture. Nothing otherwise.
std::shared_ptr<const Picture> loadPicture(const std::filesystem::path& file);

// The image of a picture the loader made; null for anything else.
const QImage* imageOf(const Picture* picture);

}  // namespace widget
