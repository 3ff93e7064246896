#include "app/look/qt_lined_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <cmath>

#include "app/look/qt_controls.h"
#include "app/look/qt_look.h"

namespace qel::app {

namespace {

class WholeLines final : public QObject {
 public:
  explicit WholeLines(QLabel& label) : QObject(&label), label_(label) { label.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    const auto type = event->type();
    if (type == QEvent::Resize || type == QEvent::FontChange || type == QEvent::Show || type == QEvent::Paint)
      rebreak();
    return false;
  }

  // A new whole text, shown broken at once for the width the label has:
  // the same text again changes nothing, so a view that sets its texts on
  // every refresh never shows them unbroken for a frame, nor lays its rows
  // out twice.
  QString whole() const { return label_.text() == shown_ ? whole_ : label_.text(); }

  void setWhole(const QString& text) {
    if (text == whole_ && label_.text() == shown_) return;
    whole_ = text;
    shown_ = text;
    width_ = -1;
    label_.setText(text);
    rebreak();
  }

 private:
  void rebreak() {
    // Not laid out yet: its width is none a line will have, and lines
    // broken for it would make the window as tall as they are.
    if (!label_.wordWrap() || !label_.testAttribute(Qt::WA_Resized)) return;
    if (label_.text() != shown_) {
      whole_ = label_.text();
      width_ = -1;
    }
    const int width = label_.contentsRect().width() - 2 * label_.margin() - std::max(0, label_.indent());
    if (width <= 0 || width == width_) return;
    width_ = width;
    shown_ = brokenWithoutLoneLines(whole_, label_.font(), width);
    if (shown_ != label_.text()) label_.setText(shown_);
  }
  QLabel& label_;
  QString whole_;
  QString shown_;
  int width_ = -1;
};

}  // namespace

void breakWhole(QLabel& label) {
  label.setWordWrap(true);
  if (!label.findChild<WholeLines*>(QString(), Qt::FindDirectChildrenOnly)) new WholeLines(label);
}

QString wholeText(const QLabel& label) {
  const auto* lines = label.findChild<WholeLines*>(QString(), Qt::FindDirectChildrenOnly);
  return lines ? lines->whole() : label.text();
}

void setWholeText(QLabel& label, const QString& text) {
  if (auto* lines = label.findChild<WholeLines*>(QString(), Qt::FindDirectChildrenOnly)) {
    lines->setWhole(text);
  } else {
    label.setText(text);
  }
}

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

void LinedText::setRole(ColourRole role) {
  role_ = role;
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
  painter.setPen(colour_.isValid() ? colour_ : textColour(*this, role_));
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
