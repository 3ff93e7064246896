#include "app/look/qt_look.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

namespace qel::app {

QFont viewFont(int pixels, QFont::Weight weight) {
  QFont font;
  font.setFamilies({"Noto Sans CJK JP", "Noto Sans JP"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

bool renderToPng(QWidget& widget, const QString& path) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image.save(path, "PNG");
}

}  // namespace qel::app
