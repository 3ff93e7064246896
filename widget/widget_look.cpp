#include "widget/widget_look.h"

#include "core/palette_darkness.h"
#include "core/widget_snapshot.h"

namespace widget {

Look Look::of(Appearance appearance) {
  if (appearance == Appearance::dark) {
    return {QColor(30, 30, 32), QColor(242, 242, 247), QColor(235, 235, 245, 153), QColor(235, 235, 245, 46)};
  }
  // The secondary grey at 71 %: at 60 % it read 3.4:1 on the white ground,
  // at 71 % it just reaches 4.5:1.
  return {QColor(255, 255, 255), QColor(0, 0, 0), QColor(60, 60, 67, 180), QColor(60, 60, 67, 46)};
}

Appearance Look::appearanceOf(const QPalette& palette) {
  return tavrin::darkPalette(palette.color(QPalette::Window).lightness(),
                             palette.color(QPalette::WindowText).lightness())
             ? Appearance::dark
             : Appearance::light;
}

QFont Look::font(int pixels, QFont::Weight weight) {
  QFont font("Noto Sans CJK JP");
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QSize sizeOf(Family family) { return family == Family::large ? QSize(344, 354) : QSize(344, 160); }

int shownRows(Family family) { return family == Family::large ? static_cast<int>(tavrin::WidgetSnapshot::maxRows) : 3; }

int rowHeight(Family family) { return family == Family::large ? 36 : 30; }

}  // namespace widget
