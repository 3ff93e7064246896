#include "app/look/qt_extra_symbols.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qel::app {

namespace {

using Draw = void (*)(QPainter&, const QColor&);

// Each symbol is drawn on a 16 × 16 grid; the painter scales it.
void xmarkCircleFill(QPainter& p, const QColor& c) {
  QPainterPath disc;
  disc.addEllipse(QRectF(1, 1, 14, 14));
  QPainterPathStroker stroker;
  stroker.setWidth(1.6);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath lines;
  lines.moveTo(5.3, 5.3);
  lines.lineTo(10.7, 10.7);
  lines.moveTo(10.7, 5.3);
  lines.lineTo(5.3, 10.7);
  p.fillPath(disc.subtracted(stroker.createStroke(lines)), c);
}
QPainterPath folderShape() {
  QPainterPath path;
  path.moveTo(1.5, 4);
  path.quadTo(1.5, 2.5, 3, 2.5);
  path.lineTo(6, 2.5);
  path.lineTo(7.5, 4);
  path.lineTo(13, 4);
  path.quadTo(14.5, 4, 14.5, 5.5);
  path.lineTo(14.5, 12);
  path.quadTo(14.5, 13.5, 13, 13.5);
  path.lineTo(3, 13.5);
  path.quadTo(1.5, 13.5, 1.5, 12);
  path.closeSubpath();
  return path;
}
void folder(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(folderShape());
  p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
}
void questionFolder(QPainter& p, const QColor& c) {
  folder(p, c);
  p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath mark;
  mark.moveTo(6.6, 8.4);
  mark.cubicTo(6.6, 6.9, 9.4, 6.9, 9.4, 8.4);
  mark.cubicTo(9.4, 9.4, 8, 9.4, 8, 10.5);
  p.drawPath(mark);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(7.4, 11.3, 1.2, 1.2));
}

Draw drawing(std::string_view name) {
  struct Named {
    std::string_view name;
    Draw draw;
  };
  static constexpr Named symbols[] = {
      {"xmark.circle.fill", xmarkCircleFill},
      {"folder", folder},
      {"questionmark.folder", questionFolder},
  };
  for (const auto& symbol : symbols)
    if (symbol.name == name) return symbol.draw;
  return nullptr;
}

}  // namespace

QIcon extraSymbolIcon(std::string_view name, int pixels, const QColor& colour) {
  const auto draw = drawing(name);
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
