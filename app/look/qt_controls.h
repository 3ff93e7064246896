#pragma once

#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <optional>

#include "app/look/appearance.h"

namespace qel::app {

// A ground a widget paints itself: a colour role laid at part strength
// over what lies under it (a row's tint, a panel's shade).
struct GroundTint {
  ColourRole role;
  double opacity;
  bool operator==(const GroundTint&) const = default;
};
// Says what ground the widget paints (none: it paints none), so that the
// texts and symbols on it are made readable on what shows there.
void setGroundTint(QWidget& widget, std::optional<GroundTint> tint);
// Draws the texts and symbols inside the widget at `strength` of their
// colours (a row that cannot be used), each still reaching what it must
// against its ground: fainter, never unreadable.
void setFaded(QWidget& widget, double strength);
// The strength the widget's texts are drawn at: 1 unless it or an
// ancestor is faded.
double fadeOf(const QWidget& widget);

// The colour a widget is drawn on: the tint the nearest of it and its
// ancestors paints over what lies under it, else the background of the
// nearest that fills its own, else the window's.
Colour groundOf(const QWidget& widget);
// The colour a text of `role` is drawn in where the widget lies: the look's
// role (from the palette's text and window colours, the two a desktop
// always sets) made readable on the widget's ground. The palette's other
// text roles (the placeholder's, the disabled one's) are never read: a
// desktop's dark palette may leave them at a light default.
QColor textColour(const QWidget& widget, ColourRole role);
// The same for a symbol of `pixels`, which needs less (controlContrast;
// smallSymbolContrast for one smaller than smallSymbolPixels).
QColor symbolColour(const QWidget& widget, ColourRole role, int pixels = 16);
// Keeps a label's text in `role`'s colour where it lies, as the appearance
// and its ground change.
void paintText(QWidget& label, ColourRole role);

// The colours that show a control's state on the ground the widget lies on.
ControlColours controlColours(const QWidget& widget);

// Runs `paint` now and again each time the widget's palette changes (the
// desktop turned light or dark, a window drawn in another appearance): for
// icons and pixmaps drawn once in a colour of the palette.
void followAppearance(QWidget& widget, std::function<void()> paint);

// A segment of a segmented control: the chosen one filled with the accent
// and its title on it (ControlColours), the others the style's buttons.
class SegmentButton final : public QPushButton {
 public:
  explicit SegmentButton(const QString& title, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A borderless button that opens a menu of choices: its title and a
// chevron pointing down after it, both centred on the line.
class PopupButton final : public QToolButton {
 public:
  explicit PopupButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The chevron's side and the room before it.
  static constexpr int chevron = 9;
  static constexpr int chevronGap = 5;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qel::app
