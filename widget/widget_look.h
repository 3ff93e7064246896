#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSize>

namespace widget {

enum class Appearance { light, dark };
// The two sizes the widget comes in; medium unless asked.
enum class Family { medium, large };

// The widget's own small look (it links nothing of the host's windows).
// Points are pixels at scale 1.
struct Look {
  QColor background;
  QColor primary;
  QColor secondary;
  // The faint fill behind a row's symbol.
  QColor quaternary;

  static Look of(Appearance appearance);
  // Light or dark as the desktop's palette is, read as the host's windows
  // read it (tavrin::darkPalette): dark when its window colour is darker
  // than its text.
  static Appearance appearanceOf(const QPalette& palette);
  bool operator==(const Look&) const = default;

  // The widget's face at `pixels`, Japanese included.
  static QFont font(int pixels, QFont::Weight weight = QFont::Normal);
  static constexpr int callout = 12;
  static constexpr int subheadline = 11;
  static constexpr int caption = 10;
};

QSize sizeOf(Family family);
// Rows a family shows, and how high each is.
int shownRows(Family family);
int rowHeight(Family family);

}  // namespace widget
