#include "app/look/qt_hand_mark.h"

#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "app/look/qt_look.h"

namespace qel::app {

QPainterPath painterPath(const MarkPath& path) {
  QPainterPath painted;
  for (const auto& command : path) {
    switch (command.kind) {
      case PathCommand::Kind::move:
        painted.moveTo(command.to.x, command.to.y);
        break;
      case PathCommand::Kind::line:
        painted.lineTo(command.to.x, command.to.y);
        break;
      case PathCommand::Kind::cubic:
        painted.cubicTo(command.control1.x, command.control1.y, command.control2.x, command.control2.y, command.to.x,
                        command.to.y);
        break;
      case PathCommand::Kind::close:
        painted.closeSubpath();
        break;
    }
  }
  return painted;
}

namespace {

// The filled outlines, made into painter's paths once.
struct Painted {
  QPainterPath sleeve = painterPath(MarkShapes::sleeve());
  QPainterPath hand = painterPath(MarkShapes::hand());
  QPainterPath cuff = painterPath(MarkShapes::cuff());
  QPainterPath dot = painterPath(MarkShapes::dot());
};
const Painted& painted() {
  static const Painted shapes;
  return shapes;
}

QPen stroke(const QColor& colour, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join, double miter) {
  QPen pen(colour, width, Qt::SolidLine, cap, join);
  pen.setMiterLimit(miter);
  return pen;
}

void strokeAll(QPainter& painter, const std::vector<MarkPath>& paths, const QPen& pen) {
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  for (const auto& path : paths) painter.drawPath(painterPath(path));
}

}  // namespace

void paintMark(QPainter& painter, const QSizeF& size, const MarkPose& pose, bool alwaysInk, bool dark) {
  const QColor ink = qtColour(MarkColours::ink);
  const QColor paper = qtColour(MarkColours::paper);
  const QColor yamabuki = qtColour(MarkColours::yamabuki);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double scale = std::min(size.width(), size.height()) / 1024;
  painter.scale(scale, scale);
  painter.translate(60, 0);

  const auto frame = MarkShapes::frame;
  const QRectF frameRect(frame.x, frame.y, frame.width, frame.height);
  QPainterPath framePath;
  framePath.addRoundedRect(frameRect, frame.radius, frame.radius);
  if (dark && !alwaysInk) {
    QLinearGradient gradient(0, frame.y, 0, frame.y + frame.height);
    gradient.setColorAt(0, qtColour(MarkColours::frameTop));
    gradient.setColorAt(1, qtColour(MarkColours::frameBottom));
    painter.fillPath(framePath, gradient);
  } else {
    painter.fillPath(framePath, ink);
  }
  painter.setClipRect(QRectF(0, 0, 1024, 1024));
  const QPen outline = stroke(Qt::black, 22, Qt::FlatCap, Qt::MiterJoin, 4);

  painter.save();
  painter.translate(MarkShapes::armPivot.x, MarkShapes::armPivot.y);
  painter.rotate(pose.angle);
  painter.translate(-MarkShapes::armPivot.x, -MarkShapes::armPivot.y);
  const auto& shapes = painted();
  for (const auto* part : {&shapes.sleeve, &shapes.hand}) {
    painter.fillPath(*part, paper);
    painter.strokePath(*part, outline);
  }
  strokeAll(painter, MarkShapes::creases(), stroke(ink, 22, Qt::RoundCap, Qt::MiterJoin, 10));
  strokeAll(painter, MarkShapes::lines(), stroke(ink, 16, Qt::RoundCap, Qt::MiterJoin, 10));
  painter.fillPath(shapes.cuff, yamabuki);
  painter.strokePath(shapes.cuff, stroke(ink, 22, Qt::FlatCap, Qt::MiterJoin, 4));
  painter.restore();

  painter.save();
  const auto anchor = MarkShapes::dotAnchor;
  painter.translate(anchor.x, anchor.y + pose.dotY);
  painter.scale(pose.dotScaleX, pose.dotScaleY);
  painter.translate(-anchor.x, -anchor.y);
  painter.fillPath(shapes.dot, yamabuki);
  painter.restore();
  painter.restore();
}

QIcon markIcon() {
  QIcon icon;
  for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMark(painter, QSizeF(side, side), MarkPose::rest(), true, false);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void paintGlyph(QPainter& painter, const QSizeF& size, const QColor& colour) {
  if (size.width() <= 0 || size.height() <= 0) return;
  const auto region = MarkShapes::glyphRegion;
  const double scale = std::min(size.width() / region.width, size.height() / region.height);
  const auto placeOnGrid = [&](QPainter& on) {
    on.setRenderHint(QPainter::Antialiasing);
    on.scale(scale, scale);
    on.translate(-region.x, -region.y);
  };
  // The hand and its cuts in a layer of their own, so the cuts clear only
  // the hand and not what lies under the glyph.
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QImage layer(
      QSize(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio))),
      QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  {
    QPainter on(&layer);
    placeOnGrid(on);
    const auto& hand = painted().hand;
    on.fillPath(hand, colour);
    on.strokePath(hand, stroke(colour, 22, Qt::FlatCap, Qt::RoundJoin, 10));
    on.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    strokeAll(on, MarkShapes::menuCreases(), stroke(Qt::black, 48, Qt::RoundCap, Qt::MiterJoin, 10));
    const auto& cuff = painted().cuff;
    on.fillPath(cuff, Qt::black);
    on.strokePath(cuff, stroke(Qt::black, 96, Qt::FlatCap, Qt::MiterJoin, 10));
  }
  painter.drawImage(QRectF(QPointF(0, 0), size), layer);
  painter.save();
  placeOnGrid(painter);
  painter.fillPath(painted().cuff, colour);
  painter.fillPath(painted().dot, colour);
  painter.restore();
}

MenuBarMarkView::MenuBarMarkView(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MenuBarMarkView::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

int MenuBarMarkView::heightForWidth(int width) const {
  return static_cast<int>(std::lround(width / MarkShapes::glyphAspect));
}

void MenuBarMarkView::paintEvent(QPaintEvent*) {
  const auto place = MarkShapes::fitGlyph(width(), height());
  QPainter painter(this);
  painter.translate(place.x, place.y);
  paintGlyph(painter, QSizeF(place.width, place.height), colour_);
}

}  // namespace qel::app
