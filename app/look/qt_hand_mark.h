#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

#include "app/look/hand_mark.h"

class QPainter;

namespace qel::app {

QPainterPath painterPath(const MarkPath& path);

// Draws the full-colour mark into a canvas of `size` from the painter's
// origin: scaled by the shorter side, so spare space stays at the right or
// the bottom. The frame is ink, or a grey gradient in a dark appearance
// unless `alwaysInk`.
void paintMark(QPainter& painter, const QSizeF& size, const MarkPose& pose, bool alwaysInk, bool dark);

// The full-colour mark as the application's icon, at the sizes a desktop
// asks of a window's icon (title bars, the window switcher, task lists).
QIcon markIcon();

// Draws the one-colour glyph (hand with its creases cut through, cuff, drop)
// to fill `size`, which should have the glyph's aspect; the cuts are clear.
void paintGlyph(QPainter& painter, const QSizeF& size, const QColor& colour);

// The glyph in one colour, fitted into the view at its aspect and centred.
class MenuBarMarkView final : public QWidget {
 public:
  explicit MenuBarMarkView(QColor colour, QWidget* parent = nullptr);
  void setColour(const QColor& colour);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return {22, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

}  // namespace qel::app
