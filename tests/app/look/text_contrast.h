#pragma once

// The contrast of every text a window draws against the ground it lies on,
// measured on the pixels: the window is drawn once, and each text widget's
// part of the picture gives its ground (the colour most of it shows, or for
// a push button every shade of its face) and its ink (the pixel that stands
// out most from that ground).
#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <QWidgetAction>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/look/appearance.h"

namespace tavrin::test {

struct TextContrast {
  // The widget's kind and its text.
  std::string what;
  double contrast = 0;
  // Large text (18 pixels, or 14 in bold) and a symbol need 3:1 only.
  bool large = false;
  double needed() const { return large ? qel::app::controlContrast : qel::app::textContrast; }
};

inline qel::app::Colour colourOf(QRgb pixel) {
  return {uint8_t(qRed(pixel)), uint8_t(qGreen(pixel)), uint8_t(qBlue(pixel))};
}

// The pixels of an area of a picture, counted by colour, and its ground:
// the colour most of them show.
struct AreaColours {
  std::map<QRgb, int> counts;
  QRgb ground = 0;
};
inline AreaColours coloursOf(const QImage& image, QRect area) {
  AreaColours colours;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++colours.counts[image.pixel(x, y) | 0xFF000000u];
  int most = -1;
  for (const auto& [pixel, count] : colours.counts)
    if (count > most) colours.ground = pixel, most = count;
  return colours;
}

// The ground and the strongest ink of an area of a picture.
inline double inkContrast(const QImage& image, QRect area) {
  area &= image.rect();
  if (area.isEmpty()) return 0;
  const auto [counts, ground] = coloursOf(image, area);
  double strongest = 1;
  for (const auto& [pixel, count] : counts)
    strongest = std::max(strongest, qel::app::contrastRatio(colourOf(pixel), colourOf(ground)));
  return strongest;
}

// A large symbol (its lines some pixels wide) against its ground by the
// colour most of its lines show: where two lines of a colour that lets the
// ground through overlap, a pixel stands out more than the symbol does.
inline double bodyContrast(const QImage& image, QRect area) {
  area &= image.rect();
  const auto [counts, ground] = coloursOf(image, area);
  QRgb body = 0;
  int mostInk = -1;
  for (const auto& [pixel, count] : counts)
    if (qel::app::contrastRatio(colourOf(pixel), colourOf(ground)) > 1.2 && count > mostInk)
      body = pixel, mostInk = count;
  return mostInk < 0 ? 1 : qel::app::contrastRatio(colourOf(body), colourOf(ground));
}

// A push button's title against the face the style draws under it, a
// gradient: the title's strongest ink inside the frame, against the shade
// of the face (its edge columns inside the frame, where no title lies) it
// reads least on.
inline double titleOnFace(const QImage& image, QRect area) {
  const QRect inside = area.adjusted(4, 4, -4, -4) & image.rect();
  if (inside.width() < 3 || inside.height() < 1) return inkContrast(image, area);
  std::vector<qel::app::Colour> shades;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (const int x : {inside.left(), inside.right()}) shades.push_back(colourOf(image.pixel(x, y)));
  // The ink: of the pixels inside, the one farthest from the face's middle
  // shade.
  const qel::app::Colour middle = shades[shades.size() / 2];
  qel::app::Colour ink = middle;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (const auto pixel = colourOf(image.pixel(x, y));
          qel::app::contrastRatio(pixel, middle) > qel::app::contrastRatio(ink, middle))
        ink = pixel;
  double least = 21;
  for (const auto& shade : shades) least = std::min(least, qel::app::contrastRatio(ink, shade));
  return least;
}

// The text a widget shows, when it is one that shows a text; empty else.
inline QString shownText(QWidget& widget) {
  if (auto* label = qobject_cast<QLabel*>(&widget)) return label->pixmap().isNull() ? label->text() : QString();
  if (auto* button = qobject_cast<QAbstractButton*>(&widget)) return button->text();
  if (auto* combo = qobject_cast<QComboBox*>(&widget)) return combo->currentText();
  // Texts drawn by hand name themselves (their accessible name or a
  // property the test reads).
  return widget.property("text").toString();
}

inline bool isLarge(const QWidget& widget) {
  const QFont font = widget.font();
  const int pixels = font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF() * 96 / 72);
  return pixels >= 18 || (pixels >= 14 && font.weight() >= QFont::Bold);
}

// Every enabled, visible text widget inside `root`, drawn as `root` draws
// them. Hand-drawn texts are found by `handDrawn` (their text, or empty).
template <typename HandDrawn>
std::vector<TextContrast> textContrasts(QWidget& root, const std::string& window, HandDrawn handDrawn) {
  std::vector<TextContrast> out;
  const QImage image = root.grab().toImage();
  for (auto* widget : root.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&root) || !widget->isEnabled()) continue;
    QString text = shownText(*widget);
    if (text.isEmpty()) text = handDrawn(*widget);
    if (text.trimmed().isEmpty()) continue;
    const QRect area(widget->mapTo(&root, QPoint(0, 0)), widget->size());
    auto* button = qobject_cast<QPushButton*>(widget);
    const bool onFace = button && !button->isFlat() && !button->isCheckable();
    out.push_back({window + ": " + widget->metaObject()->className() + " \"" + text.left(24).toStdString() + "\"",
                   onFace ? titleOnFace(image, area) : inkContrast(image, area), isLarge(*widget)});
  }
  return out;
}

// A small symbol against its ground by the pixels it is drawn on, as a
// person sees them at the size drawn: of every pixel it covers (any that
// differs from the ground), the contrast the strongest quarter reaches. A
// line thinner than a pixel is blended into the ground on each pixel it
// crosses and falls short, where one pixel that two lines cover would
// reach it alone.
inline double drawnContrast(const QImage& image, QRect area) {
  area &= image.rect();
  const auto [counts, ground] = coloursOf(image, area);
  std::vector<double> drawn;
  for (const auto& [pixel, count] : counts)
    if (const double ratio = qel::app::contrastRatio(colourOf(pixel), colourOf(ground)); ratio > 1.1)
      drawn.insert(drawn.end(), count, ratio);
  if (drawn.empty()) return 1;
  std::sort(drawn.begin(), drawn.end());
  return drawn[drawn.size() * 3 / 4];
}

// Every visible symbol inside `root`, drawn as `root` draws it, against the
// ground most of its square shows (a large one by its lines' colour, a
// small one by the pixels it is drawn on): `symbolOf` names a widget's
// symbol, or gives nothing for a widget that is not one.
template <typename SymbolOf>
std::vector<TextContrast> symbolContrasts(QWidget& root, const std::string& window, SymbolOf symbolOf) {
  std::vector<TextContrast> out;
  const QImage image = root.grab().toImage();
  for (auto* widget : root.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&root)) continue;
    const std::string symbol = symbolOf(*widget);
    if (symbol.empty()) continue;
    const QRect area(widget->mapTo(&root, QPoint(0, 0)), widget->size());
    const bool large = area.width() >= 48 && area.height() >= 48;
    out.push_back(
        {window + ": symbol \"" + symbol + "\"", large ? bodyContrast(image, area) : drawnContrast(image, area), true});
  }
  return out;
}

}  // namespace tavrin::test
