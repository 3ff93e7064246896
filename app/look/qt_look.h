#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <string_view>

#include "app/look/palette.h"

class QWidget;

namespace qel::app {

// The face the application's views draw their texts in: a Japanese font
// from Debian (Noto Sans CJK JP, "fonts-noto-cjk"), sized in pixels so a
// view looks the same whatever the screen's dots per inch. Where that face
// is missing, the system's choice for Japanese text.
QFont viewFont(int pixels, QFont::Weight weight = QFont::Normal);

// A colour of the palette as Qt draws it.
inline QColor qtColour(Colour colour) { return QColor(colour.red, colour.green, colour.blue); }

// A symbol of the look ("circle", "circle.fill",
// "exclamationmark.triangle.fill", "speaker.slash", "speaker.wave.2",
// "arrow.uturn.backward", "key", "text.alignleft", "photo") drawn in one
// colour on a square of `pixels`; a null icon for a name it does not know.
QIcon symbolIcon(std::string_view name, int pixels, const QColor& colour);

// Draws the widget at its current size into a PNG file; false when the
// file cannot be written.
bool renderToPng(QWidget& widget, const QString& path);

}  // namespace qel::app
