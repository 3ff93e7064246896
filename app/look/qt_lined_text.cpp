#include "app/look/qt_lined_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "app/look/qt_look.h"

namespace qel::app {

LinedText::LinedText(ColourRole role, QWidget* parent) : QWidget(parent), role_(role) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LinedText::setText(const QString& text, const QString& name) {
  if (text == words_ && name == name_) return;
  words_ = text;
  name_ = name;
  cachedWidth_ = -1;
  setAccessibleName(this->text());
  updateGeometry();
  update();
}

void LinedText::setRole(ColourRole role, double factor) {
  role_ = role;
  factor_ = factor;
  update();
}

void LinedText::setColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void LinedText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void LinedText::setMargin(int margin) {
  margin_ = margin;
  cachedWidth_ = -1;
  updateGeometry();
  update();
}

QStringList LinedText::linesAt(int width) const {
  if (width != cachedWidth_) {
    const double room = std::max(1, width - 2 * margin_);
    cached_ = name_.isEmpty() ? textLines(words_, font(), room) : textLines(words_, name_, font(), room);
    cachedWidth_ = width;
  }
  return cached_;
}

int LinedText::heightForWidth(int width) const {
  if (words_.isEmpty() && name_.isEmpty()) return 0;
  return static_cast<int>(std::ceil(linesAt(width).size() * QFontMetricsF(font()).lineSpacing()));
}

QSize LinedText::sizeHint() const {
  // As wide as its widest paragraph on one line, at most a window's width.
  const QFontMetricsF metrics(font());
  double widest = 0;
  for (const auto& paragraph : text().split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(paragraph));
  const int width = std::min(360, static_cast<int>(std::ceil(widest)) + 2 * margin_);
  return {width, heightForWidth(width)};
}

QSize LinedText::minimumSizeHint() const { return {2 * margin_ + 1, heightForWidth(width())}; }

void LinedText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    cachedWidth_ = -1;
    updateGeometry();
  }
}

void LinedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(colour_.isValid() ? colour_ : qtColour(lookColours(palette()).role(role_).at(factor_)));
  const QFontMetricsF metrics(font());
  double y = 0;
  const QRectF room = QRectF(rect()).adjusted(margin_, 0, -margin_, 0);
  const int horizontal = alignment_ & Qt::AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  for (const auto& line : lines()) {
    painter.drawText(QRectF(room.left(), y, room.width(), metrics.lineSpacing()),
                     horizontal | Qt::AlignVCenter | Qt::TextSingleLine, line.trimmed());
    y += metrics.lineSpacing();
  }
}

}  // namespace qel::app
