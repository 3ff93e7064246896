#include "app/look/qt_look.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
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

namespace qel::app {

namespace {

using Draw = void (*)(QPainter&, const QColor&);

// Each symbol is drawn on a 16 × 16 grid; the painter scales it.
void circle(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5));
  p.drawEllipse(QRectF(4, 4, 8, 8));
}
void circleFill(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(4, 4, 8, 8));
}
void warning(QPainter& p, const QColor& c) {
  QPainterPath triangle;
  triangle.moveTo(8, 1.5);
  triangle.lineTo(15, 14.5);
  triangle.lineTo(1, 14.5);
  triangle.closeSubpath();
  QPainterPath mark;
  mark.addRoundedRect(QRectF(7.1, 5.5, 1.8, 5), 0.9, 0.9);
  mark.addEllipse(QRectF(7, 11.4, 2, 2));
  p.fillPath(triangle.subtracted(mark), c);
}
QPainterPath speaker() {
  QPainterPath path;
  path.moveTo(1.5, 6);
  path.lineTo(4.5, 6);
  path.lineTo(8, 2.5);
  path.lineTo(8, 13.5);
  path.lineTo(4.5, 10);
  path.lineTo(1.5, 10);
  path.closeSubpath();
  return path;
}
void speakerSlash(QPainter& p, const QColor& c) {
  p.fillPath(speaker(), c);
  p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 5.5), QPointF(14.5, 10.5));
  p.drawLine(QPointF(14.5, 5.5), QPointF(10, 10.5));
}
void speakerWave(QPainter& p, const QColor& c) {
  p.fillPath(speaker(), c);
  p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(6, 5, 6, 6), -60 * 16, 120 * 16);
  p.drawArc(QRectF(5, 2.5, 10, 11), -60 * 16, 120 * 16);
}
void uturn(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  path.moveTo(4, 5);
  path.lineTo(10, 5);
  path.arcTo(QRectF(6, 5, 8, 8), 90, -180);
  path.lineTo(5, 13);
  p.drawPath(path);
  p.drawLine(QPointF(4, 5), QPointF(6.5, 2.5));
  p.drawLine(QPointF(4, 5), QPointF(6.5, 7.5));
}
void key(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.5, 5, 6, 6));
  p.drawLine(QPointF(7.5, 8), QPointF(14.5, 8));
  p.drawLine(QPointF(12.5, 8), QPointF(12.5, 11));
  p.drawLine(QPointF(10.5, 8), QPointF(10.5, 10.5));
}
void textLines(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
  const double lengths[] = {12, 8, 12, 6};
  for (int i = 0; i < 4; ++i) p.drawLine(QPointF(2, 3.5 + 3 * i), QPointF(2 + lengths[i], 3.5 + 3 * i));
}
void photo(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(9.5, 5, 2.5, 2.5));
  QPainterPath hills;
  hills.moveTo(2.5, 12);
  hills.lineTo(6, 7.5);
  hills.lineTo(9, 10.5);
  hills.lineTo(10.5, 9);
  hills.lineTo(13.5, 12);
  hills.closeSubpath();
  p.drawPath(hills);
}

Draw symbolDrawing(std::string_view name) {
  struct Named {
    std::string_view name;
    Draw draw;
  };
  static constexpr Named symbols[] = {
      {"circle", circle},      {"circle.fill", circleFill},         {"exclamationmark.triangle.fill", warning},
      {"speaker.slash", speakerSlash}, {"speaker.wave.2", speakerWave}, {"arrow.uturn.backward", uturn},
      {"key", key},            {"text.alignleft", textLines},       {"photo", photo},
  };
  for (const auto& symbol : symbols)
    if (symbol.name == name) return symbol.draw;
  return nullptr;
}

}  // namespace

QIcon symbolIcon(std::string_view name, int pixels, const QColor& colour) {
  const auto draw = symbolDrawing(name);
  if (!draw || pixels <= 0) return {};
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels / 16.0, pixels / 16.0);
  draw(painter, colour);
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace qel::app
