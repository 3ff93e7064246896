#include "widget/picture_loader.h"

#include <QImageReader>
#include <QString>

namespace widget {

std::shared_ptr<const Picture> loadPicture(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  // Checked from the header, before a pixel is decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > maxThumbSide || size.height() > maxThumbSide) return nullptr;
  QImage image = reader.read();
  if (image.isNull() || image.width() > maxThumbSide || image.height() > maxThumbSide) return nullptr;
  return std::make_shared<const QtPicture>(std::move(image));
}

const QImage* imageOf(const Picture* picture) {
  const auto* qt = dynamic_cast<const QtPicture*>(picture);
  return qt ? &qt->image() : nullptr;
}

}  // namespace widget
