#include "app/look/qt_controls.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVariant>

#include "app/look/qt_look.h"

namespace qel::app {

namespace {

class AppearanceFollower final : public QObject {
 public:
  AppearanceFollower(QWidget& widget, std::function<void()> paint) : QObject(&widget), paint_(std::move(paint)) {
    widget.installEventFilter(this);
    paint_();
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange && !painting_) {
      // What `paint` sets may change the palette once more.
      painting_ = true;
      paint_();
      painting_ = false;
    }
    return false;
  }

 private:
  std::function<void()> paint_;
  bool painting_ = false;
};

}  // namespace

namespace {

constexpr const char* tintProperty = "tavrinGroundTint";
constexpr const char* fadeProperty = "tavrinFade";

std::optional<GroundTint> tintOf(const QWidget& widget) {
  const QVariantList tint = widget.property(tintProperty).toList();
  if (tint.size() != 2) return std::nullopt;
  return GroundTint{static_cast<ColourRole>(tint[0].toInt()), tint[1].toDouble()};
}

}  // namespace

void setGroundTint(QWidget& widget, std::optional<GroundTint> tint) {
  if (tintOf(widget) == tint) return;
  widget.setProperty(tintProperty, tint ? QVariantList{int(tint->role), tint->opacity} : QVariant());
  widget.update();
}

void setFaded(QWidget& widget, double strength) {
  const double now = widget.property(fadeProperty).isValid() ? widget.property(fadeProperty).toDouble() : 1.0;
  if (now == strength) return;
  widget.setProperty(fadeProperty, strength < 1.0 ? QVariant(strength) : QVariant());
  widget.update();
}

double fadeOf(const QWidget& widget) {
  double strength = 1.0;
  for (const QWidget* at = &widget; at; at = at->isWindow() ? nullptr : at->parentWidget())
    if (const QVariant fade = at->property(fadeProperty); fade.isValid()) strength *= fade.toDouble();
  return strength;
}

Colour groundOf(const QWidget& widget) {
  for (const QWidget* at = &widget; at; at = at->parentWidget()) {
    if (const auto tint = tintOf(*at)) {
      // Laid over what lies under the widget, and faded with it.
      const QWidget* under = at->isWindow() ? nullptr : at->parentWidget();
      const Colour below = under ? groundOf(*under) : lookColour(at->palette().color(at->backgroundRole()));
      return over(lookColours(at->palette()).role(tint->role).at(tint->opacity * fadeOf(*at)), below);
    }
    if (at->autoFillBackground() || at->isWindow()) return lookColour(at->palette().color(at->backgroundRole()));
  }
  return lookColour(widget.palette().color(QPalette::Window));
}

namespace {

// The look's colours where the widget lies, read from the widget around it:
// a label's own palette holds the colour given it last.
LookColours lookAround(const QWidget& widget) {
  return lookColours(widget.parentWidget() ? widget.parentWidget()->palette() : widget.palette());
}

}  // namespace

QColor textColour(const QWidget& widget, ColourRole role) {
  const QFont font = widget.font();
  const bool small = font.pixelSize() > 0 && font.pixelSize() < smallTextPixels;
  const double ratio = small ? smallTextContrast : textContrast;
  return qtColour(readableOn(lookAround(widget).role(role).at(fadeOf(widget)), groundOf(widget), ratio));
}

QColor symbolColour(const QWidget& widget, ColourRole role, int pixels) {
  const double ratio = pixels < smallSymbolPixels ? smallSymbolContrast : controlContrast;
  return qtColour(readableOn(lookAround(widget).role(role).at(fadeOf(widget)), groundOf(widget), ratio));
}

void paintText(QWidget& label, ColourRole role) {
  followAppearance(label, [&label, role] {
    QPalette palette = label.palette();
    const QColor colour = textColour(label, role);
    // A label draws in the text role that suits its ground: WindowText on
    // a window, Text on a card filled with the base colour. Both get it.
    constexpr QPalette::ColorRole inks[] = {QPalette::WindowText, QPalette::Text};
    bool same = true;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      for (auto ink : inks) same = same && palette.color(group, ink) == colour;
    if (same) return;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      for (auto ink : inks) palette.setColor(group, ink, colour);
    label.setPalette(palette);
  });
}

ControlColours controlColours(const QWidget& widget) {
  return ControlColours::on(groundOf(widget), lookColour(widget.palette().color(QPalette::Highlight)));
}

void followAppearance(QWidget& widget, std::function<void()> paint) {
  new AppearanceFollower(widget, std::move(paint));
}

SegmentButton::SegmentButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
  setCheckable(true);
  setAutoDefault(false);
}

void SegmentButton::paintEvent(QPaintEvent* event) {
  if (!isChecked()) return QPushButton::paintEvent(event);
  const auto colours = controlColours(*this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(qtColour(colours.chosen));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  painter.setPen(qtColour(colours.onChosen));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

PopupButton::PopupButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QSize PopupButton::sizeHint() const {
  const QSize text = fontMetrics().size(Qt::TextShowMnemonic, this->text());
  return {text.width() + chevronGap + chevron + 12, std::max(text.height(), chevron) + 6};
}

void PopupButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The face (raised under the pointer) without the style's own arrow,
  // which some styles draw as a dot at the baseline.
  option.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
  option.text.clear();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
  const QColor ink = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  const QRect inside = rect().adjusted(6, 0, -6, 0);
  const int textWidth = inside.width() - chevronGap - chevron;
  painter.setPen(ink);
  painter.drawText(QRect(inside.left(), 0, textWidth, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textWidth));
  painter.drawImage(QPoint(inside.right() + 1 - chevron, (height() - chevron) / 2),
                    symbolImage("chevron.down", chevron, ink));
}

}  // namespace qel::app
