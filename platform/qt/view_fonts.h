#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace platform::qt {

// The face the application's views draw their texts in: a Japanese font
// from Debian (Noto Sans CJK JP, "fonts-noto-cjk"), sized in pixels so a
// view looks the same whatever the screen's dots per inch. Where that face
// is missing, the system's choice for Japanese text.
QFont viewFont(int pixels, QFont::Weight weight = QFont::Normal);

// Draws the widget at its current size into a PNG file; false when the
// file cannot be written.
bool renderToPng(QWidget& widget, const QString& path);

}  // namespace platform::qt
