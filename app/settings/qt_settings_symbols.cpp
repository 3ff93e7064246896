#include "app/settings/qt_settings_symbols.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/look/qt_look.h"

namespace qel::app {

namespace {

using Draw = void (*)(QPainter&, const QColor&);

// Each symbol is drawn on a 16 × 16 grid; the painter scales it.
void gearshape(QPainter& p, const QColor& c) {
  QPainterPath gear;
  gear.setFillRule(Qt::WindingFill);
  gear.addEllipse(QPointF(8, 8), 5.2, 5.2);
  for (int tooth = 0; tooth < 8; ++tooth) {
    QPainterPath bar;
    bar.addRoundedRect(QRectF(-1.3, -7.4, 2.6, 3.4), 0.6, 0.6);
    QTransform turn;
    turn.translate(8, 8);
    turn.rotate(tooth * 45.0);
    gear.addPath(turn.map(bar));
  }
  QPainterPath hole;
  hole.addEllipse(QPointF(8, 8), 2.2, 2.2);
  p.fillPath(gear.simplified().subtracted(hole), c);
}
void speakerWaveFill(QPainter& p, const QColor& c) {
  QPainterPath body;
  body.moveTo(1, 5.8);
  body.lineTo(4, 5.8);
  body.lineTo(7.6, 2.4);
  body.lineTo(7.6, 13.6);
  body.lineTo(4, 10.2);
  body.lineTo(1, 10.2);
  body.closeSubpath();
  p.fillPath(body, c);
  p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(6.2, 5, 5, 6), -55 * 16, 110 * 16);
  p.drawArc(QRectF(5.6, 2.6, 9, 10.8), -55 * 16, 110 * 16);
}
void clipboardFill(QPainter& p, const QColor& c) {
  QPainterPath board;
  board.addRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.8, 1.8);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(5.2, 1, 5.6, 3.2), 1.2, 1.2);
  QPainterPath lines;
  lines.addRect(QRectF(5, 7, 6, 1.1));
  lines.addRect(QRectF(5, 9.5, 6, 1.1));
  lines.addRect(QRectF(5, 12, 4, 1.1));
  p.fillPath(board.subtracted(lines).united(clip), c);
}
void laptop(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(3, 3.5, 10, 7), 1, 1);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(0.8, 11.6, 14.4, 1.8), 0.9, 0.9);
}
void keyFill(QPainter& p, const QColor& c) {
  QPainterPath keyShape;
  keyShape.setFillRule(Qt::WindingFill);
  keyShape.addEllipse(QRectF(1, 4, 7.5, 7.5));
  keyShape.addRect(QRectF(7, 6.9, 8, 1.9));
  keyShape.addRect(QRectF(12.6, 7.5, 1.8, 3.6));
  keyShape.addRect(QRectF(10.2, 7.5, 1.6, 2.8));
  QPainterPath hole;
  hole.addEllipse(QRectF(2.9, 6.9, 2.2, 2.2));
  p.fillPath(keyShape.simplified().subtracted(hole), c);
}
void handRaised(QPainter& p, const QColor& c) {
  QPainterPath hand;
  hand.setFillRule(Qt::WindingFill);
  const double fingers[][3] = {{4.2, 4.5, 6}, {6.4, 2.2, 8}, {8.6, 1.6, 8.5}, {10.8, 3, 7.5}};
  for (const auto& finger : fingers) hand.addRoundedRect(QRectF(finger[0], finger[1], 2, finger[2] + 1), 1, 1);
  hand.addRoundedRect(QRectF(4.2, 7.5, 8.6, 7.5), 3, 3);
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(-1, -4.5, 2, 5.5), 1, 1);
  QTransform turn;
  turn.translate(13, 11);
  turn.rotate(35);
  hand.addPath(turn.map(thumb));
  p.fillPath(hand.simplified(), c);
}
void hammerFill(QPainter& p, const QColor& c) {
  QPainterPath hammer;
  hammer.setFillRule(Qt::WindingFill);
  hammer.addRoundedRect(QRectF(-1.1, -1, 2.2, 10), 1, 1);
  hammer.addRoundedRect(QRectF(-4.2, -4.2, 8.4, 3.6), 1, 1);
  QTransform turn;
  turn.translate(8.5, 7);
  turn.rotate(-40);
  p.fillPath(turn.map(hammer.simplified()), c);
}
void checkmarkCircle(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(5, 8.3);
  tick.lineTo(7.2, 10.5);
  tick.lineTo(11.2, 5.6);
  p.drawPath(tick);
}

Draw settingsDrawing(std::string_view name) {
  struct Named {
    std::string_view name;
    Draw draw;
  };
  static constexpr Named symbols[] = {
      {"gearshape.fill", gearshape},  {"speaker.wave.2.fill", speakerWaveFill},
      {"doc.on.clipboard.fill", clipboardFill}, {"laptopcomputer", laptop},
      {"key.fill", keyFill},          {"hand.raised.fill", handRaised},
      {"hammer.fill", hammerFill},    {"checkmark.circle", checkmarkCircle},
  };
  for (const auto& symbol : symbols)
    if (symbol.name == name) return symbol.draw;
  return nullptr;
}

}  // namespace

QIcon settingsSymbolIcon(std::string_view name, int pixels, const QColor& colour) {
  const auto draw = settingsDrawing(name);
  if (!draw) return symbolIcon(name, pixels, colour);
  if (pixels <= 0) return {};
  // Drawn at twice the size, for sharp edges on dense screens.
  QImage image(pixels * 2, pixels * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels * 2 / 16.0, pixels * 2 / 16.0);
  draw(painter, colour);
  painter.end();
  auto pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(2);
  return QIcon(pixmap);
}

QPalette settingsPalette(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(30, 30, 32) : QColor(246, 246, 246);
  const QColor base = dark ? QColor(44, 44, 46) : QColor(255, 255, 255);
  const QColor text = dark ? QColor(235, 235, 240) : QColor(28, 28, 30);
  const QColor secondary = dark ? QColor(152, 152, 158) : QColor(110, 110, 115);
  const QColor button = dark ? QColor(58, 58, 60) : QColor(255, 255, 255);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, window);
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, dark ? QColor(38, 38, 40) : QColor(236, 236, 238));
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Button, button);
    palette.setColor(group, QPalette::PlaceholderText, secondary);
    palette.setColor(group, QPalette::Highlight, QColor(0, 122, 255));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::Mid, dark ? QColor(70, 70, 72) : QColor(214, 214, 218));
  }
  palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
  palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
  palette.setColor(QPalette::Disabled, QPalette::Window, window);
  palette.setColor(QPalette::Disabled, QPalette::Base, base);
  palette.setColor(QPalette::Disabled, QPalette::Button, button);
  return palette;
}

}  // namespace qel::app
