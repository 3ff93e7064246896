// The look on Qt, offscreen: the symbols drawn by hand, the desktop's
// appearance, and a widget drawn at a size in either appearance.
#include "app/look/qt_look.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>

#include "app/look/qt_controls.h"
#include "tests/support/qt_application.h"

namespace qel::app {
namespace qt_look_test {

// How many pixels of the image show anything at all.
int inked(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
  return count;
}

TEST(QtLookTest, EverySymbolIsDrawnInItsColourAndNoTwoAlike) {
  tavrin::test::widgetApplication();
  const char* names[] = {"circle",
                         "circle.fill",
                         "exclamationmark.triangle.fill",
                         "speaker.slash",
                         "speaker.wave.2",
                         "arrow.uturn.backward",
                         "key",
                         "text.alignleft",
                         "photo",
                         "tray",
                         "plus",
                         "square.and.arrow.down",
                         "link",
                         "eye",
                         "eye.slash",
                         "arrow.down.circle.fill",
                         "pin.fill",
                         "ellipsis.circle",
                         "doc"};
  std::vector<QImage> drawn;
  for (const char* name : names) {
    const QImage image = symbolImage(name, 32, QColor(200, 40, 10));
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_EQ(image.size(), QSize(32, 32)) << name;
    // Some ink, but not a filled square.
    const int ink = inked(image);
    EXPECT_GT(ink, 20) << name;
    EXPECT_LT(ink, 32 * 32 * 3 / 4) << name;
    // Solid pixels are the colour asked for.
    bool coloured = false;
    for (int y = 0; y < 32 && !coloured; ++y)
      for (int x = 0; x < 32 && !coloured; ++x)
        if (qAlpha(image.pixel(x, y)) == 255) coloured = image.pixelColor(x, y) == QColor(200, 40, 10);
    EXPECT_TRUE(coloured) << name;
    for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_NE(drawn[i], image) << name << " looks like " << names[i];
    drawn.push_back(image);
  }
  // The document's sheet and folded corner are one line: in a colour that
  // lets the ground through, the corner shows no stronger than the rest.
  const QImage faint = symbolImage("doc", 96, QColor(200, 40, 10, 128));
  int strongest = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) strongest = std::max(strongest, qAlpha(faint.pixel(x, y)));
  EXPECT_LE(strongest, 129);
  EXPECT_TRUE(symbolImage("no.such.symbol", 32, Qt::black).isNull());
  // With a screenshot folder, the sheet of every symbol at 48 pixels.
  if (const char* folder = std::getenv("TAVRIN_SCREENSHOTS")) {
    QImage sheet(56 * static_cast<int>(std::size(names)), 56, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < std::size(names); ++i)
      painter.drawImage(static_cast<int>(i) * 56 + 4, 4, symbolImage(names[i], 48, Qt::black));
    painter.end();
    EXPECT_TRUE(sheet.save(QString(folder) + "/symbols.png", "PNG"));
  }
  EXPECT_TRUE(symbolIcon("plus", 0, Qt::black).isNull());
}

TEST(QtLookTest, ThePalettesOwnAppearanceAndColoursAreUsed) {
  tavrin::test::widgetApplication();
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    const QPalette palette = paletteOf(appearance);
    EXPECT_EQ(appearanceOf(palette), appearance);
    const auto look = lookColours(palette);
    EXPECT_EQ(qtColour(look.text), palette.color(QPalette::WindowText));
    EXPECT_EQ(qtColour(look.window), palette.color(QPalette::Window));
  }
  // Forcing dark on a light palette gives the look's own dark colours.
  const auto forced = lookColours(paletteOf(Appearance::light), AppearanceChoice::dark);
  EXPECT_EQ(forced, LookColours::of(Appearance::dark));
  // A role with less showing keeps its colour.
  const QColor half = qtColour(RoleColour{{10, 20, 30}, 0.5});
  EXPECT_EQ(half.rgb() & 0xFFFFFF, 0x0A141Eu);
  EXPECT_NEAR(half.alphaF(), 0.5, 0.01);
  EXPECT_EQ(viewFont(TextStyle::caption).pixelSize(), 10);
}

TEST(QtLookTest, AWidgetIsDrawnAtItsSizeInEitherAppearance) {
  tavrin::test::widgetApplication();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel("クリップボード");
  label->setFont(viewFont(TextStyle::title3));
  layout->addWidget(label);
  for (const auto appearance : {Appearance::light, Appearance::dark}) {
    const QImage image = renderWidget(window, QSize(200, 120), appearance);
    ASSERT_EQ(image.size(), QSize(200, 120));
    // The ground is the appearance's window colour; the label is laid out
    // and takes the appearance's text colour.
    const auto look = LookColours::of(appearance);
    EXPECT_EQ(image.pixelColor(199, 119).rgb(), qtColour(look.window).rgb());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), qtColour(look.text));
    EXPECT_GT(label->width(), 100);
  }
}

// A text painted in a role shows in that role's colour whatever it lies
// on: on the window, and on a card filled with the base colour, where a
// label draws in the palette's Text rather than its WindowText.
TEST(QtLookTest, APaintedTextShowsInItsRoleOnTheWindowAndOnACard) {
  tavrin::test::widgetApplication();
  for (const auto ground : {QPalette::Window, QPalette::Base}) {
    QWidget window;
    auto* card = new QWidget(&window);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(ground);
    auto* layout = new QVBoxLayout(card);
    auto* label = new QLabel("まだ許可されていません", card);
    label->setFont(viewFont(13));
    layout->addWidget(label);
    paintText(*label, ColourRole::secondary);
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
      const QImage image = renderWidget(window, QSize(240, 60), appearance);
      const QRect area(label->mapTo(&window, QPoint(0, 0)), label->size());
      const Colour under = lookColour(image.pixelColor(area.bottomRight()));
      // The ink that stands out most from the ground is the role's colour
      // (a glyph's stems are drawn whole), far from the primary text's.
      double strongest = 1;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          strongest = std::max(strongest, contrastRatio(lookColour(image.pixelColor(x, y)), under));
      const double wanted = contrastRatio(lookColour(textColour(*label, ColourRole::secondary)), under);
      EXPECT_NEAR(strongest, wanted, 0.5) << (ground == QPalette::Base ? "card" : "window") << " "
                                          << (appearance == Appearance::dark ? "dark" : "light");
    }
  }
}

TEST(QtLookTest, ButtonsHaveRoomAroundTheirTitlesAndDestructiveOnesFollowTheAppearance) {
  tavrin::test::widgetApplication();
  useLookStyle();
  useLookStyle();  // again: nothing
  for (const char* title : {"設定を開く…", "URL をコピー（2 分で消えます）", "OK"}) {
    QPushButton button(QString::fromUtf8(title));
    button.setFont(viewFont(13));
    const int text = button.fontMetrics().horizontalAdvance(button.text());
    EXPECT_GE(button.sizeHint().width(), text + 2 * buttonTitlePadding) << title;
  }
  // A destructive title takes its appearance's red as its window's palette
  // changes, moved to read on the face the style draws (lighter than the
  // palette's button colour in dark; the table of every window measures it
  // on the pixels).
  QWidget window;
  auto* remove = new QPushButton("消す", &window);
  markDestructive(*remove);
  for (const auto appearance : {Appearance::dark, Appearance::light, Appearance::dark}) {
    renderWidget(window, QSize(120, 40), appearance);
    const QPalette palette = remove->palette();
    const QColor title = palette.color(QPalette::Active, QPalette::ButtonText);
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ButtonText), title);
    EXPECT_GT(title.red(), title.green() + 40) << "still a red";
    EXPECT_GE(contrastRatio(lookColour(title), buttonFace(appearance)), textContrast);
    // Paler in dark, deeper in light, never past what reads.
    const Colour red = destructiveTitle(appearance);
    EXPECT_EQ(appearance == Appearance::dark ? title.green() >= red.green : title.green() <= red.green, true);
    EXPECT_EQ(palette.color(QPalette::Button), qtColour(buttonFace(appearance))) << "the face still follows";
  }
}

}  // namespace qt_look_test
}  // namespace qel::app
