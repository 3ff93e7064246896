#include "app/guide/qt_guide_controls.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <cmath>

#include "app/look/qt_look.h"

namespace qel::app {

QColor guideColour(GuideColor::Role role, AppearanceMatch match) { return qtColour(GuideColor::of(role, match)); }

AppearanceMatch guideMatchOf(const QPalette& palette) {
  return appearanceOf(palette) == Appearance::dark ? AppearanceMatch::dark : AppearanceMatch::light;
}

namespace {

QFont buttonFont(bool semibold) {
  return viewFont(static_cast<int>(GuideButtonStyle::fontSize), semibold ? QFont::DemiBold : QFont::Normal);
}

int roundUp(double measure) { return static_cast<int>(std::ceil(measure)); }

// Draws a soft shadow of `path`: black at `opacity`, spread over `radius`
// and moved down by `down`.
void shadow(QPainter& painter, const QPainterPath& path, double opacity, double radius, double down) {
  painter.save();
  painter.translate(0, down);
  const int steps = 3;
  for (int i = steps; i >= 1; --i) {
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius * i / steps);
    painter.fillPath(stroker.createStroke(path).united(path), QColor(0, 0, 0, static_cast<int>(255 * opacity / steps)));
  }
  painter.restore();
}

}  // namespace

GuideButton::GuideButton(const QString& label, GuideButtonStyle::Kind kind, QWidget* parent)
    : QAbstractButton(parent), label_(label), kind_(kind), match_(guideMatchOf(palette())) {
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
}

void GuideButton::setAppearance(AppearanceMatch match) {
  match_ = match;
  update();
}

QSize GuideButton::sizeHint() const {
  const auto look = GuideButtonStyle::look(kind_, match_);
  const QFontMetricsF metrics(buttonFont(look.semibold));
  return {roundUp(metrics.horizontalAdvance(label_) + 2 * GuideButtonStyle::paddingX),
          roundUp(metrics.height() + 2 * GuideButtonStyle::paddingY)};
}

bool GuideButton::hitButton(const QPoint& position) const {
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), GuideButtonStyle::radius, GuideButtonStyle::radius);
  return shape.contains(QPointF(position) + QPointF(0.5, 0.5));
}

void GuideButton::paintEvent(QPaintEvent*) {
  const auto look = GuideButtonStyle::look(kind_, match_);
  const auto draw = [&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.fill) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(qtColour(*look.fill));
      painter.drawRoundedRect(QRectF(rect()), GuideButtonStyle::radius, GuideButtonStyle::radius);
    }
    painter.setFont(buttonFont(look.semibold));
    painter.setPen(qtColour(look.label));
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, label_);
  };
  QPainter painter(this);
  if (!isDown()) {
    draw(painter);
    return;
  }
  // Pressed, the button is drawn fainter as a whole: label and fill in a
  // layer, then the layer at the pressed opacity.
  const double ratio = devicePixelRatioF();
  QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  {
    QPainter on(&layer);
    draw(on);
  }
  painter.setOpacity(GuideButtonStyle::opacity(true));
  painter.drawImage(QPointF(0, 0), layer);
}

GuideSwitch::GuideSwitch(tavrin::ClockPtr clock, QWidget* parent)
    : QAbstractButton(parent), clock_(std::move(clock)), match_(guideMatchOf(palette())) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleDescription(QString::fromUtf8(GuideSwitchStyle::accessibleValue(false).data()));
  frames_.setInterval(16);
  connect(&frames_, &QTimer::timeout, this, [this] {
    if (sinceChange() >= GuideSwitchStyle::duration) frames_.stop();
    update();
  });
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    changedAt_ = clock_->uptime();
    const auto value = GuideSwitchStyle::accessibleValue(on);
    setAccessibleDescription(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    frames_.start();
    update();
  });
}

void GuideSwitch::setAppearance(AppearanceMatch match) {
  match_ = match;
  update();
}

QSize GuideSwitch::sizeHint() const { return {roundUp(GuideSwitchStyle::width), roundUp(GuideSwitchStyle::height)}; }

double GuideSwitch::sinceChange() const { return clock_->uptime() - changedAt_; }

double GuideSwitch::knobX() const { return GuideSwitchStyle::knobX(isChecked(), sinceChange()); }

void GuideSwitch::paintEvent(QPaintEvent*) {
  using Style = GuideSwitchStyle;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double since = sinceChange();
  painter.setPen(Qt::NoPen);
  painter.setBrush(qtColour(Style::track(Style::onShare(isChecked(), since), match_)));
  painter.drawRoundedRect(QRectF(0, 0, Style::width, Style::height), Style::height / 2, Style::height / 2);
  const QRectF knob(Style::knobX(isChecked(), since), Style::knobPadding, Style::knob, Style::knob);
  QPainterPath knobPath;
  knobPath.addEllipse(knob);
  shadow(painter, knobPath, 0.2, 1, 1);
  painter.fillPath(knobPath, qtColour(Style::knobColour));
}

StatusBadgeView::StatusBadgeView(bool ok, const QString& text, QWidget* parent)
    : QWidget(parent), ok_(ok), text_(text), match_(guideMatchOf(palette())) {
  setAccessibleName(text);
}

void StatusBadgeView::setAppearance(AppearanceMatch match) {
  match_ = match;
  update();
}

QSize StatusBadgeView::sizeHint() const {
  const QFontMetricsF metrics(viewFont(static_cast<int>(StatusBadge::fontSize)));
  double width = metrics.horizontalAdvance(text_);
  if (ok_) width += StatusBadge::checkSide + StatusBadge::spacing;
  const double height = std::max(metrics.height(), ok_ ? StatusBadge::checkSide : 0.0);
  return {roundUp(width + 2 * StatusBadge::paddingX), roundUp(height + 2 * StatusBadge::paddingY)};
}

void StatusBadgeView::paintEvent(QPaintEvent*) {
  const auto look = StatusBadge::look(ok_, match_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF all(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(qtColour(look.fill));
  painter.drawRoundedRect(all, all.height() / 2, all.height() / 2);
  double x = StatusBadge::paddingX;
  if (look.check) {
    const double side = StatusBadge::checkSide;
    const auto points = StatusBadge::checkPoints(side);
    const double top = (all.height() - side) / 2;
    QPainterPath check;
    check.moveTo(x + points[0].x, top + points[0].y);
    check.lineTo(x + points[1].x, top + points[1].y);
    check.lineTo(x + points[2].x, top + points[2].y);
    QPen pen(qtColour(look.content), StatusBadge::checkWidth(side), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(check, pen);
    x += side + StatusBadge::spacing;
  }
  painter.setFont(viewFont(static_cast<int>(StatusBadge::fontSize)));
  painter.setPen(qtColour(look.content));
  painter.drawText(QRectF(x, 0, all.width() - x, all.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   text_);
}

TailscaleDotsView::TailscaleDotsView(QWidget* parent) : QWidget(parent), match_(guideMatchOf(palette())) {}

void TailscaleDotsView::setAppearance(AppearanceMatch match) {
  match_ = match;
  update();
}

QSize TailscaleDotsView::sizeHint() const { return {roundUp(TailscaleDots::side), roundUp(TailscaleDots::side)}; }

void TailscaleDotsView::paintEvent(QPaintEvent*) {
  using Tile = TailscaleDots;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(0, 0, Tile::side, Tile::side), Tile::radius, Tile::radius);
  shadow(painter, card, 0.1, 1.5, 1);
  painter.fillPath(card, guideColour(GuideColor::Role::card, match_));
  painter.setPen(Qt::NoPen);
  for (int cell = 0; cell < 9; ++cell) {
    const int row = cell / 3;
    const int column = cell % 3;
    painter.setBrush(guideColour(Tile::lit(cell) ? GuideColor::Role::tsDotOn : GuideColor::Role::tsDot, match_));
    painter.drawEllipse(QRectF(Tile::padding + column * (Tile::cell + Tile::gap),
                               Tile::padding + row * (Tile::cell + Tile::gap), Tile::cell, Tile::cell));
  }
}

}  // namespace qel::app
