#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>
#include <string_view>

#include "app/look/appearance.h"
#include "app/look/palette.h"

class QPushButton;
class QWidget;

namespace qel::app {

// The face the application's views draw their texts in: a Japanese font
// from Debian (Noto Sans CJK JP, "fonts-noto-cjk"), sized in pixels so a
// view looks the same whatever the screen's dots per inch. Where that face
// is missing, the system's choice for Japanese text.
QFont viewFont(int pixels, QFont::Weight weight = QFont::Normal);
QFont viewFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// A colour of the palette as Qt draws it.
inline QColor qtColour(Colour colour) { return QColor(colour.red, colour.green, colour.blue); }
// A Qt colour as the look's (its opacity left out).
Colour lookColour(const QColor& colour);
QColor qtColour(RoleColour colour);

// The appearance the desktop's palette has (or the one forced), and the
// colours of the look in it, its text and window colours taken from the
// palette when it is of that appearance.
Appearance appearanceOf(const QPalette& palette, AppearanceChoice choice = AppearanceChoice::system);
LookColours lookColours(const QPalette& palette, AppearanceChoice choice = AppearanceChoice::system);
// Marks a push button as a destructive answer: its title in the red of
// the appearance its palette has (destructiveTitle), following the palette
// when it changes.
void markDestructive(QPushButton& button);

// Makes the application's style the look's: the desktop's own style, with
// push buttons given at least the room around their titles that the
// desktop's themes give (the toolkit's fallback style draws titles close
// to the frame), and every window carrying the application's mark as its
// icon, which window managers show in the title bar and the switcher. Once
// per application, after it is made; again, nothing.
void useLookStyle();
// The room a push button leaves at least on each side of its title.
inline constexpr int buttonTitlePadding = 14;

// A palette of one appearance, for drawing a window in it whatever the
// desktop's is.
QPalette paletteOf(Appearance appearance);
// The palette the toolkit's desktop theme hands over for the desktop's own
// light or dark colour scheme, role by role and in every group: its text,
// window, base, button and selection colours, shades derived from the
// button colour (the disabled texts among them, faint), and the roles a
// scheme does not set at the toolkit's light defaults (the placeholder text
// black at half strength, unreadable on the dark ground). The windows read
// in it as in the look's own; the pictures and the contrast tests draw in
// it.
QPalette desktopPalette(Appearance appearance);
QPalette desktopDarkPalette();

// A symbol of the look ("circle", "circle.fill",
// "exclamationmark.triangle.fill", "speaker.slash", "speaker.wave.2",
// "arrow.uturn.backward", "key", "text.alignleft", "photo", "tray",
// "plus", "square.and.arrow.down", "link", "eye", "eye.slash",
// "arrow.down.circle.fill", "pin", "pin.fill", "ellipsis.circle", "doc",
// "xmark.circle.fill", "folder", "questionmark.folder", the settings pages'
// "gearshape.fill", "speaker.wave.2.fill", "doc.on.clipboard.fill",
// "laptopcomputer", "key.fill", "hand.raised.fill", "hammer.fill", and
// "checkmark.circle", "chevron.down") drawn in one
// colour on a square of `pixels`; a null icon for a name it does not know.
// Drawn by hand: no icon theme is certain to be there.
QIcon symbolIcon(std::string_view name, int pixels, const QColor& colour);
QImage symbolImage(std::string_view name, int pixels, const QColor& colour);

// The text in lines no wider than `width` in `font`, broken where a phrase
// starts (TextLines); with a name, the name at the end, cut in its middle
// when wider than a line and the words before it never cut.
QStringList textLines(const QString& text, const QFont& font, double width);
QStringList textLines(const QString& words, const QString& name, const QFont& font, double width);
// The same joined by line breaks. For a label that wraps on its own terms:
// given this, it wraps nothing more when it is at least `width` wide.
QString brokenWithoutLoneLines(const QString& text, const QFont& font, double width);

// Draws the widget at its current size into a PNG file; false when the
// file cannot be written.
bool renderToPng(QWidget& widget, const QString& path);
// Moves a window's frame to the middle of its screen's free area.
void centreOnScreen(QWidget& window);

// A window with this property set true closes with Escape too (the tray's
// view gives every framed window of ours Ctrl+W, Ctrl+H and Ctrl+Q).
inline constexpr const char* closesOnEscapeProperty = "closesOnEscape";
// Set true while a key of the person's (Ctrl+W, Escape) closes the window:
// a close the window may take as the person's, as its close button's.
inline constexpr const char* closingByKeyProperty = "closingByKey";
// Draws the widget at `size` in an appearance: the widget and its children
// take that appearance's palette while it is drawn, on the window's ground.
QImage renderWidget(QWidget& widget, QSize size, Appearance appearance);
bool renderToPng(QWidget& widget, QSize size, Appearance appearance, const QString& path);

}  // namespace qel::app
