#pragma once

#include "core/rect.h"

namespace tavrin {

// The zoom of the remote picture inside its view: how far it is magnified,
// which part of it is centred, and where to draw it.
//
// A content point is a point of the picture in unit coordinates (0 at the
// left and top, 1 at the right and bottom); a view fraction is a point of the
// view in the same form. `room` is how much larger the view is than the
// picture fitted into it at scale 1, per axis (1 where the picture fills that
// axis). The operations keep the scale within 1 … 6 and the centre where the
// view shows no more than the picture allows.
struct ZoomState {
  static constexpr double minScale = 1;
  static constexpr double maxScale = 6;
  // Share of the visible width the followed pointer keeps from every edge.
  static constexpr double followMargin = 0.15;

  double scale = 1;
  Point center{0.5, 0.5};
  Size room{1, 1};

  bool isZoomed() const { return scale > 1.001; }

  // The view's size and the size of the picture fitted into it; ignored
  // unless all four lengths are finite and greater than 0.
  void setRoom(Size view, Size fitted);

  // The part of the picture the view shows, in content coordinates.
  Rect visible() const;

  Point contentPoint(Point viewFraction) const;
  Point viewFraction(Point contentPoint) const;

  // Zooms by `ratio` keeping `anchor` (a content point) at its place in the
  // view. Ignored unless the ratio is finite and positive and the anchor finite.
  void pinch(double ratio, Point anchor);

  // Scale 1 and the centre in the middle; the room stays.
  void reset();

  // Moves the picture with a finger that moved by (dx, dy) view fractions.
  // Ignored unless both are finite.
  void pan(double dx, double dy);

  // Whether the content point lies in `visible`: left and top edges
  // included, right and bottom edges excluded.
  bool contains(Point p) const;

  // Scrolls so that `p` (the remote pointer) keeps a margin from the view's
  // edges while zoomed in; true when the centre moved. The margin on both
  // axes is a share of the visible width.
  bool follow(Point p);

  // Where to draw the whole picture in a view of these bounds, in the view's
  // own coordinates (the bounds' origin is not added).
  Rect pictureFrame(Rect bounds) const;

  bool operator==(const ZoomState&) const = default;

 private:
  void keepCenterInBounds();
};

}  // namespace tavrin
