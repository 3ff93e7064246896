#include "app/look/qt_look.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/look/qt_hand_mark.h"
#include "app/look/text_lines.h"

namespace qel::app {

QFont viewFont(int pixels, QFont::Weight weight) {
  QFont font;
  font.setFamilies({"Noto Sans CJK JP", "Noto Sans JP"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QFont viewFont(TextStyle style, QFont::Weight weight) { return viewFont(pixelsOf(style), weight); }

QColor qtColour(RoleColour colour) {
  QColor made = qtColour(colour.colour);
  made.setAlphaF(static_cast<float>(std::clamp(colour.opacity, 0.0, 1.0)));
  return made;
}

Colour lookColour(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return {static_cast<uint8_t>(rgb.red()), static_cast<uint8_t>(rgb.green()), static_cast<uint8_t>(rgb.blue())};
}

Appearance appearanceOf(const QPalette& palette, AppearanceChoice choice) {
  return appearanceFor(choice, lookColour(palette.color(QPalette::Window)),
                       lookColour(palette.color(QPalette::WindowText)));
}

LookColours lookColours(const QPalette& palette, AppearanceChoice choice) {
  const Appearance appearance = appearanceOf(palette, choice);
  // A forced appearance that the palette does not have keeps the look's own
  // colours: the desktop's would be of the other appearance.
  if (appearance != appearanceOf(palette)) return LookColours::of(appearance);
  return LookColours::of(appearance, lookColour(palette.color(QPalette::WindowText)),
                         lookColour(palette.color(QPalette::Window)));
}

QPalette paletteOf(Appearance appearance) {
  const LookColours look = LookColours::of(appearance);
  const bool dark = appearance == Appearance::dark;
  const QColor text = qtColour(look.text);
  const QColor window = qtColour(look.window);
  const QColor base = dark ? QColor(30, 30, 32) : QColor(255, 255, 255);
  const QColor button = qtColour(buttonFace(appearance));
  QPalette palette(text, button, button.lighter(120), button.darker(160), button.darker(120), text, text, base, window);
  palette.setColor(QPalette::Highlight, qtColour(look.role(ColourRole::accent)));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, qtColour(look.role(ColourRole::tertiary)));
  const QColor faint = qtColour(look.role(ColourRole::tertiary));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, faint);
  return palette;
}

QPalette desktopPalette(Appearance appearance) {
  // The colours of the desktop's own light and dark schemes, and the shades
  // the toolkit derives from their button colour.
  struct Scheme {
    QColor text, window, base, alternate, button, toolTip, onSelection, light, midlight, mid, dark;
  };
  const Scheme scheme =
      appearance == Appearance::dark
          ? Scheme{{252, 252, 252}, {42, 46, 50}, {27, 30, 32}, {35, 38, 41}, {49, 54, 59},  {49, 54, 59},
                   {252, 252, 252}, {24, 27, 29}, {37, 41, 44}, {65, 72, 78}, {98, 108, 118}}
          : Scheme{{35, 38, 41},    {239, 240, 241}, {255, 255, 255}, {247, 247, 247}, {252, 252, 252}, {247, 247, 247},
                   {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {168, 168, 168}, {126, 126, 126}};
  QPalette palette;
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? scheme.dark : scheme.text;
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Button, scheme.button);
    palette.setColor(group, QPalette::Window, disabled ? scheme.button : scheme.window);
    palette.setColor(group, QPalette::Base, disabled ? scheme.button : scheme.base);
    palette.setColor(group, QPalette::AlternateBase, scheme.alternate);
    palette.setColor(group, QPalette::Highlight, disabled ? scheme.mid : QColor(61, 174, 233));
    palette.setColor(group, QPalette::HighlightedText, disabled ? scheme.midlight : scheme.onSelection);
    palette.setColor(group, QPalette::Light, scheme.light);
    palette.setColor(group, QPalette::Midlight, scheme.midlight);
    palette.setColor(group, QPalette::Mid, scheme.mid);
    palette.setColor(group, QPalette::Dark, scheme.dark);
    palette.setColor(group, QPalette::Shadow, disabled ? QColor(177, 177, 177) : QColor(118, 118, 118));
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::Link, Qt::blue);
    palette.setColor(group, QPalette::LinkVisited, Qt::magenta);
    palette.setColor(group, QPalette::ToolTipBase, scheme.toolTip);
    palette.setColor(group, QPalette::ToolTipText, scheme.text);
    // Left at the toolkit's light default whatever the scheme.
    palette.setColor(group, QPalette::PlaceholderText, QColor(0, 0, 0, 128));
  }
  return palette;
}

QPalette desktopDarkPalette() { return desktopPalette(Appearance::dark); }

namespace {

// Keeps a destructive button's title in its appearance's red.
class DestructiveTitle final : public QObject {
 public:
  explicit DestructiveTitle(QPushButton& button) : QObject(&button) {
    follow(button);
    button.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) follow(*static_cast<QWidget*>(watched));
    return false;
  }

 private:
  // The shades of the face the style draws under the title, at rest and
  // under the pointer: the desktop's button colour with the style's own
  // gradient over it, never quite the palette's colour.
  static std::vector<Colour> faceShades(QPushButton& button) {
    const QSize size = button.size().expandedTo(button.sizeHint()).expandedTo({60, 28});
    std::vector<Colour> shades;
    for (const bool hovered : {false, true}) {
      QStyleOptionButton option;
      option.initFrom(&button);
      option.rect = QRect(QPoint(0, 0), size);
      option.state |= QStyle::State_Raised;
      option.state.setFlag(QStyle::State_MouseOver, hovered);
      if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
      QImage face(size, QImage::Format_ARGB32_Premultiplied);
      face.fill(button.palette().color(QPalette::Window));
      QPainter painter(&face);
      button.style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, &button);
      painter.end();
      // Where the title lies: inside the frame.
      const QRect inside = option.rect.adjusted(4, 4, -4, -4);
      for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); x += 4) {
          const Colour shade = lookColour(face.pixelColor(x, y));
          if (std::find(shades.begin(), shades.end(), shade) == shades.end()) shades.push_back(shade);
        }
    }
    return shades;
  }

  static void follow(QWidget& widget) {
    auto& button = static_cast<QPushButton&>(widget);
    const auto shades = faceShades(button);
    const QColor red = qtColour(readableOnEvery(destructiveTitle(appearanceOf(button.palette())), shades));
    QPalette palette = button.palette();
    if (palette.color(QPalette::Active, QPalette::ButtonText) == red &&
        palette.color(QPalette::Inactive, QPalette::ButtonText) == red)
      return;
    // A disabled button keeps the faint title of every disabled button.
    palette.setColor(QPalette::Active, QPalette::ButtonText, red);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    button.setPalette(palette);
  }
};

}  // namespace

namespace {

class LookStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                         const QWidget* widget) const override {
    const QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type != CT_PushButton) return size;
    return size.expandedTo({contents.width() + 2 * buttonTitlePadding, size.height()});
  }
  // One order of a question's answers wherever it is drawn (the desktop's
  // themes and the pictures' platform each have their own): as GNOME's
  // dialogs have it, the safe answer first and the destructive one at the
  // end; Return presses the safe one.
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_DialogButtonLayout) return QDialogButtonBox::GnomeLayout;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

void useLookStyle() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (dynamic_cast<LookStyle*>(QApplication::style())) return;
  // A style of its own underneath: the application deletes the one it had.
  QApplication::setStyle(new LookStyle(QApplication::style()->name()));
  QApplication::setWindowIcon(markIcon());
}

void markDestructive(QPushButton& button) {
  if (!button.findChild<DestructiveTitle*>(QString(), Qt::FindDirectChildrenOnly)) new DestructiveTitle(button);
}

namespace {

std::u16string_view view(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

TextLines::Measure measuring(const QFont& font) {
  return [metrics = QFontMetricsF(font)](std::u16string_view piece) {
    return metrics.horizontalAdvance(QString::fromUtf16(piece.data(), qsizetype(piece.size())));
  };
}

QStringList qtLines(const std::vector<std::u16string>& lines) {
  QStringList out;
  for (const auto& line : lines) out.push_back(QString::fromStdU16String(line));
  return out;
}

}  // namespace

QStringList textLines(const QString& text, const QFont& font, double width) {
  return qtLines(TextLines::block(view(text), width, measuring(font)));
}

QStringList textLines(const QString& words, const QString& name, const QFont& font, double width) {
  return qtLines(TextLines::withName(view(words), view(name), width, measuring(font)));
}

QString brokenWithoutLoneLines(const QString& text, const QFont& font, double width) {
  return textLines(text, font, width).join(QLatin1Char('\n'));
}

QImage renderWidget(QWidget& widget, QSize size, Appearance appearance) {
  // The widget keeps the appearance it was drawn in.
  widget.setPalette(paletteOf(appearance));
  widget.resize(size);
  // Laid out and polished as on screen, without being put on one.
  const bool shown = widget.isVisible();
  if (!shown) {
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.show();
  }
  QCoreApplication::sendPostedEvents();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(qtColour(LookColours::of(appearance).window));
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

bool renderToPng(QWidget& widget, QSize size, Appearance appearance, const QString& path) {
  return renderWidget(widget, size, appearance).save(path, "PNG");
}

bool renderToPng(QWidget& widget, const QString& path) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image.save(path, "PNG");
}

}  // namespace qel::app

namespace qel::app {

namespace {

using Draw = void (*)(QPainter&, const QColor&);

// Each symbol is drawn on a 16 × 16 grid; the painter scales it.
void circle(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5));
  p.drawEllipse(QRectF(4, 4, 8, 8));
}
void circleFill(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(4, 4, 8, 8));
}
void warning(QPainter& p, const QColor& c) {
  QPainterPath triangle;
  triangle.moveTo(8, 1.5);
  triangle.lineTo(15, 14.5);
  triangle.lineTo(1, 14.5);
  triangle.closeSubpath();
  QPainterPath mark;
  mark.addRoundedRect(QRectF(7.1, 5.5, 1.8, 5), 0.9, 0.9);
  mark.addEllipse(QRectF(7, 11.4, 2, 2));
  p.fillPath(triangle.subtracted(mark), c);
}
QPainterPath speaker() {
  QPainterPath path;
  path.moveTo(1.5, 6);
  path.lineTo(4.5, 6);
  path.lineTo(8, 2.5);
  path.lineTo(8, 13.5);
  path.lineTo(4.5, 10);
  path.lineTo(1.5, 10);
  path.closeSubpath();
  return path;
}
void speakerSlash(QPainter& p, const QColor& c) {
  p.fillPath(speaker(), c);
  p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 5.5), QPointF(14.5, 10.5));
  p.drawLine(QPointF(14.5, 5.5), QPointF(10, 10.5));
}
void speakerWave(QPainter& p, const QColor& c) {
  p.fillPath(speaker(), c);
  p.setPen(QPen(c, 1.3, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(6, 5, 6, 6), -60 * 16, 120 * 16);
  p.drawArc(QRectF(5, 2.5, 10, 11), -60 * 16, 120 * 16);
}
void uturn(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  path.moveTo(4, 5);
  path.lineTo(10, 5);
  path.arcTo(QRectF(6, 5, 8, 8), 90, -180);
  path.lineTo(5, 13);
  p.drawPath(path);
  p.drawLine(QPointF(4, 5), QPointF(6.5, 2.5));
  p.drawLine(QPointF(4, 5), QPointF(6.5, 7.5));
}
void key(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.5, 5, 6, 6));
  p.drawLine(QPointF(7.5, 8), QPointF(14.5, 8));
  p.drawLine(QPointF(12.5, 8), QPointF(12.5, 11));
  p.drawLine(QPointF(10.5, 8), QPointF(10.5, 10.5));
}
// The lines lie on whole pixels at the size drawn: at a row's thumbnail
// size a line a pixel and a half thick would otherwise straddle three rows
// of pixels, none of them in its colour.
void textLines(QPainter& p, const QColor& c) {
  const QTransform onPixels = p.transform();
  const double scale = onPixels.m11();
  p.save();
  p.resetTransform();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  const double thick = std::max(1.0, std::round(1.5 * scale));
  const double lengths[] = {12, 8, 12, 6};
  for (int i = 0; i < 4; ++i) {
    const QPointF start = onPixels.map(QPointF(2, 3.5 + 3 * i));
    const QPointF end = onPixels.map(QPointF(2 + lengths[i], 3.5 + 3 * i));
    const double top = std::round(start.y() - thick / 2);
    const double left = std::round(start.x());
    p.drawRoundedRect(QRectF(left, top, std::round(end.x()) - left, thick), thick / 2, thick / 2);
  }
  p.restore();
}
void photo(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(9.5, 5, 2.5, 2.5));
  QPainterPath hills;
  hills.moveTo(2.5, 12);
  hills.lineTo(6, 7.5);
  hills.lineTo(9, 10.5);
  hills.lineTo(10.5, 9);
  hills.lineTo(13.5, 12);
  hills.closeSubpath();
  p.drawPath(hills);
}

QPen line(const QColor& c, double width = 1.4) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }
void tray(QPainter& p, const QColor& c) {
  p.setPen(line(c));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1.5, 3, 13, 10.5), 2, 2);
  const QPointF notch[] = {{1.5, 9}, {5, 9}, {6, 11}, {10, 11}, {11, 9}, {14.5, 9}};
  p.drawPolyline(notch, 6);
}
void plus(QPainter& p, const QColor& c) {
  p.setPen(line(c, 1.6));
  p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
  p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
}
void arrowDown(QPainter& p, double top, double bottom, double half) {
  p.drawLine(QPointF(8, top), QPointF(8, bottom));
  const QPointF head[] = {{8 - half, bottom - half}, {8, bottom}, {8 + half, bottom - half}};
  p.drawPolyline(head, 3);
}
void boxArrowDown(QPainter& p, const QColor& c) {
  p.setPen(line(c));
  p.setBrush(Qt::NoBrush);
  const QPointF box[] = {{5, 6}, {2.5, 6}, {2.5, 14.5}, {13.5, 14.5}, {13.5, 6}, {11, 6}};
  p.drawPolyline(box, 6);
  arrowDown(p, 1.5, 10.5, 3);
}
void link(QPainter& p, const QColor& c) {
  p.setPen(line(c, 1.5));
  p.setBrush(Qt::NoBrush);
  p.translate(8, 8);
  p.rotate(-45);
  p.drawRoundedRect(QRectF(-7, -2.5, 8, 5), 2.5, 2.5);
  p.drawRoundedRect(QRectF(-1, -2.5, 8, 5), 2.5, 2.5);
}
void eyeShape(QPainter& p, const QColor& c) {
  QPainterPath almond;
  almond.moveTo(1, 8);
  almond.quadTo(8, 0.5, 15, 8);
  almond.quadTo(8, 15.5, 1, 8);
  p.setPen(line(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawPath(almond);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QPointF(8, 8), 2.5, 2.5);
}
void eye(QPainter& p, const QColor& c) { eyeShape(p, c); }
void eyeSlash(QPainter& p, const QColor& c) {
  eyeShape(p, c);
  p.setPen(line(c, 1.5));
  p.drawLine(QPointF(2.5, 2), QPointF(13.5, 14));
}
// The ring around the circled symbols.
void ring(QPainter& p, const QColor& c) {
  p.setPen(line(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
}
// Filled, the arrow cut out of it to show the ground: drawn as small as a
// row's end mark, a ring's and an arrow's lines would be thinner than a
// pixel and blend into the ground; a disc keeps whole pixels in its colour.
void circledArrowDownFill(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(line(c, 2.2));
  p.setBrush(Qt::NoBrush);
  arrowDown(p, 3.6, 11.6, 3.5);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}
void pinFill(QPainter& p, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(5, 1, 6, 2.5), 1, 1);
  const QPointF body[] = {{6, 3.5}, {10, 3.5}, {11, 8.5}, {5, 8.5}};
  p.drawPolygon(body, 4);
  p.drawRoundedRect(QRectF(3, 8.5, 10, 1.8), 0.9, 0.9);
  p.setPen(line(c, 1.2));
  p.drawLine(QPointF(8, 10), QPointF(8, 15));
}
// The same pin drawn in outline: not pinned.
void pin(QPainter& p, const QColor& c) {
  p.setPen(line(c, 1.1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(5.5, 1.5, 5, 2), 0.8, 0.8);
  const QPointF body[] = {{6.3, 3.5}, {9.7, 3.5}, {10.6, 8.3}, {5.4, 8.3}};
  p.drawPolygon(body, 4);
  p.drawRoundedRect(QRectF(3.5, 8.3, 9, 1.6), 0.8, 0.8);
  p.setPen(line(c, 1.2));
  p.drawLine(QPointF(8, 10), QPointF(8, 15));
}
void ellipsisCircle(QPainter& p, const QColor& c) {
  ring(p, c);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  for (double x : {5.0, 8.0, 11.0}) p.drawEllipse(QPointF(x, 8), 1.1, 1.1);
}
void document(QPainter& p, const QColor& c) {
  // The sheet and its folded corner as one path, stroked once: a colour
  // that lets the ground through would show darker where two strokes met.
  QPainterPath outline;
  outline.addPolygon(QPolygonF({{3, 1.5}, {9.5, 1.5}, {13, 5}, {13, 14.5}, {3, 14.5}}));
  outline.closeSubpath();
  outline.addPolygon(QPolygonF({{9.5, 1.5}, {9.5, 5}, {13, 5}}));
  p.strokePath(outline, line(c, 1.2));
}

void xmarkCircleFill(QPainter& p, const QColor& c) {
  QPainterPath disc;
  disc.addEllipse(QRectF(1, 1, 14, 14));
  QPainterPathStroker stroker;
  stroker.setWidth(1.6);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath lines;
  lines.moveTo(5.3, 5.3);
  lines.lineTo(10.7, 10.7);
  lines.moveTo(10.7, 5.3);
  lines.lineTo(5.3, 10.7);
  p.fillPath(disc.subtracted(stroker.createStroke(lines)), c);
}
QPainterPath folderShape() {
  QPainterPath path;
  path.moveTo(1.5, 4);
  path.quadTo(1.5, 2.5, 3, 2.5);
  path.lineTo(6, 2.5);
  path.lineTo(7.5, 4);
  path.lineTo(13, 4);
  path.quadTo(14.5, 4, 14.5, 5.5);
  path.lineTo(14.5, 12);
  path.quadTo(14.5, 13.5, 13, 13.5);
  path.lineTo(3, 13.5);
  path.quadTo(1.5, 13.5, 1.5, 12);
  path.closeSubpath();
  return path;
}
void folder(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(folderShape());
  p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
}
void questionFolder(QPainter& p, const QColor& c) {
  folder(p, c);
  p.setPen(QPen(c, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath mark;
  mark.moveTo(6.6, 8.4);
  mark.cubicTo(6.6, 6.9, 9.4, 6.9, 9.4, 8.4);
  mark.cubicTo(9.4, 9.4, 8, 9.4, 8, 10.5);
  p.drawPath(mark);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(QRectF(7.4, 11.3, 1.2, 1.2));
}

void gearshape(QPainter& p, const QColor& c) {
  QPainterPath gear;
  gear.setFillRule(Qt::WindingFill);
  gear.addEllipse(QPointF(8, 8), 5.2, 5.2);
  for (int tooth = 0; tooth < 8; ++tooth) {
    QPainterPath bar;
    bar.addRoundedRect(QRectF(-1.3, -7.4, 2.6, 3.4), 0.6, 0.6);
    QTransform turn;
    turn.translate(8, 8);
    turn.rotate(tooth * 45.0);
    gear.addPath(turn.map(bar));
  }
  QPainterPath hole;
  hole.addEllipse(QPointF(8, 8), 2.2, 2.2);
  p.fillPath(gear.simplified().subtracted(hole), c);
}
void clipboardFill(QPainter& p, const QColor& c) {
  QPainterPath board;
  board.addRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.8, 1.8);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(5.2, 1, 5.6, 3.2), 1.2, 1.2);
  QPainterPath lines;
  lines.addRect(QRectF(5, 7, 6, 1.1));
  lines.addRect(QRectF(5, 9.5, 6, 1.1));
  lines.addRect(QRectF(5, 12, 4, 1.1));
  p.fillPath(board.subtracted(lines).united(clip), c);
}
void laptop(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(3, 3.5, 10, 7), 1, 1);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(0.8, 11.6, 14.4, 1.8), 0.9, 0.9);
}
void keyFill(QPainter& p, const QColor& c) {
  QPainterPath keyShape;
  keyShape.setFillRule(Qt::WindingFill);
  keyShape.addEllipse(QRectF(1, 4, 7.5, 7.5));
  keyShape.addRect(QRectF(7, 6.9, 8, 1.9));
  keyShape.addRect(QRectF(12.6, 7.5, 1.8, 3.6));
  keyShape.addRect(QRectF(10.2, 7.5, 1.6, 2.8));
  QPainterPath hole;
  hole.addEllipse(QRectF(2.9, 6.9, 2.2, 2.2));
  p.fillPath(keyShape.simplified().subtracted(hole), c);
}
void handRaised(QPainter& p, const QColor& c) {
  QPainterPath hand;
  hand.setFillRule(Qt::WindingFill);
  const double fingers[][3] = {{4.2, 4.5, 6}, {6.4, 2.2, 8}, {8.6, 1.6, 8.5}, {10.8, 3, 7.5}};
  for (const auto& finger : fingers) hand.addRoundedRect(QRectF(finger[0], finger[1], 2, finger[2] + 1), 1, 1);
  hand.addRoundedRect(QRectF(4.2, 7.5, 8.6, 7.5), 3, 3);
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(-1, -4.5, 2, 5.5), 1, 1);
  QTransform turn;
  turn.translate(13, 11);
  turn.rotate(35);
  hand.addPath(turn.map(thumb));
  p.fillPath(hand.simplified(), c);
}
void hammerFill(QPainter& p, const QColor& c) {
  QPainterPath hammer;
  hammer.setFillRule(Qt::WindingFill);
  hammer.addRoundedRect(QRectF(-1.1, -1, 2.2, 10), 1, 1);
  hammer.addRoundedRect(QRectF(-4.2, -4.2, 8.4, 3.6), 1, 1);
  QTransform turn;
  turn.translate(8.5, 7);
  turn.rotate(-40);
  p.fillPath(turn.map(hammer.simplified()), c);
}
void chevronDown(QPainter& p, const QColor& c) {
  p.setPen(line(c, 2));
  p.setBrush(Qt::NoBrush);
  const QPointF chevron[] = {{3, 5.5}, {8, 10.5}, {13, 5.5}};
  p.drawPolyline(chevron, 3);
}
void checkmarkCircle(QPainter& p, const QColor& c) {
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath tick;
  tick.moveTo(5, 8.3);
  tick.lineTo(7.2, 10.5);
  tick.lineTo(11.2, 5.6);
  p.drawPath(tick);
}

Draw symbolDrawing(std::string_view name) {
  struct Named {
    std::string_view name;
    Draw draw;
  };
  static constexpr Named symbols[] = {
      {"circle", circle},
      {"circle.fill", circleFill},
      {"exclamationmark.triangle.fill", warning},
      {"speaker.slash", speakerSlash},
      {"speaker.wave.2", speakerWave},
      {"arrow.uturn.backward", uturn},
      {"key", key},
      {"text.alignleft", textLines},
      {"photo", photo},
      {"tray", tray},
      {"plus", plus},
      {"square.and.arrow.down", boxArrowDown},
      {"link", link},
      {"eye", eye},
      {"eye.slash", eyeSlash},
      {"arrow.down.circle.fill", circledArrowDownFill},
      {"pin.fill", pinFill},
      {"ellipsis.circle", ellipsisCircle},
      {"pin", pin},
      {"doc", document},
      {"xmark.circle.fill", xmarkCircleFill},
      {"folder", folder},
      {"questionmark.folder", questionFolder},
      {"gearshape.fill", gearshape},
      {"speaker.wave.2.fill", speakerWave},
      {"doc.on.clipboard.fill", clipboardFill},
      {"laptopcomputer", laptop},
      {"key.fill", keyFill},
      {"hand.raised.fill", handRaised},
      {"hammer.fill", hammerFill},
      {"checkmark.circle", checkmarkCircle},
      {"chevron.down", chevronDown},
  };
  for (const auto& symbol : symbols)
    if (symbol.name == name) return symbol.draw;
  return nullptr;
}

}  // namespace

QIcon symbolIcon(std::string_view name, int pixels, const QColor& colour) {
  const QImage image = symbolImage(name, pixels, colour);
  if (image.isNull()) return {};
  return QIcon(QPixmap::fromImage(image));
}

QImage symbolImage(std::string_view name, int pixels, const QColor& colour) {
  const auto draw = symbolDrawing(name);
  if (!draw || pixels <= 0) return {};
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(pixels / 16.0, pixels / 16.0);
  draw(painter, colour);
  painter.end();
  return image;
}

}  // namespace qel::app

namespace qel::app {

void centreOnScreen(QWidget& window) {
  auto* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  auto frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

}  // namespace qel::app
