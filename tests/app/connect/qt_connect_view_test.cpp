// The pairing view on the offscreen platform: the picture scans back to its
// text (zbarimg), the drawn code stays pure black and white, the button's
// label, the instructions broken only where a phrase starts. With
// TAVRIN_SCREENSHOTS naming a folder the view is drawn there in light and
// dark (tools/screenshots).
#include "app/connect/qt_connect_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "app/connect/connect_code.h"
#include "app/look/qt_look.h"
#include "tests/app/look/whole_lines.h"
#include "tests/support/child_output.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace qt_connect_view_test {

const std::string link = "corvane://100.101.102.103:5290/#t=Zq8RkP2mVx4sNw7TbYc1Hd6JfLg9Ae3U";

// What zbarimg reads in a PNG file, its closing new line removed.
std::string scanned(const std::filesystem::path& png) {
  auto said = tavrin::test::childOutput({"/usr/bin/zbarimg", "--nodbus", "--raw", "-q", png.string()});
  if (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

QImage drawn(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_RGB32);
  image.fill(Qt::gray);
  widget.render(&image);
  return image;
}

class QtConnectViewTest : public ::testing::Test {
 protected:
  QtConnectViewTest() { tavrin::test::widgetApplication(); }
  tavrin::test::TempHome home;
};

TEST_F(QtConnectViewTest, TheImageIsTenPixelsAModuleAndNoneForATooLongText) {
  const auto image = ConnectView::qrImage(link);
  ASSERT_TRUE(image);
  const auto code = ConnectCode::make(link);
  EXPECT_EQ(image->width(), (code->modules() + 2) * 10);
  EXPECT_EQ(image->height(), image->width());
  // The first finder's dark corner module, after the white border.
  EXPECT_EQ(image->pixelColor(9, 9), QColor(Qt::white));
  EXPECT_EQ(image->pixelColor(10, 10), QColor(Qt::black));
  EXPECT_FALSE(ConnectView::qrImage(std::string(4000, 'a')));
}

TEST_F(QtConnectViewTest, TheDrawnViewScansBackToItsTextAndItsCodeIsPureBlackAndWhite) {
  const auto image = ConnectView::qrImage(link);
  ASSERT_TRUE(image);
  ConnectView view(*image, [] {});
  EXPECT_EQ(view.width(), 320);
  const auto png = home.root() / "connect.png";
  ASSERT_TRUE(renderToPng(view, QString::fromStdString(png.string())));
  EXPECT_EQ(scanned(png), link);

  // The card is 260 square at the top, inside the padding of 20; the code
  // is drawn at 240 inside its quiet margin of 10.
  const auto picture = drawn(view);
  const int cardLeft = (320 - 260) / 2;
  const QRect code(cardLeft + 10, 20 + 10, 240, 240);
  for (int y = code.top(); y <= code.bottom(); ++y)
    for (int x = code.left(); x <= code.right(); ++x) {
      const QRgb pixel = picture.pixel(x, y);
      ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
    }
  EXPECT_EQ(picture.pixel(cardLeft + 2, 20 + 130), qRgb(255, 255, 255));
}

TEST_F(QtConnectViewTest, ASmallCardStillScans) {
  const auto image = ConnectView::qrImage(link);
  ASSERT_TRUE(image);
  ConnectQR card(*image, {119.2, 6, 6});
  const auto png = home.root() / "small.png";
  QImage picture(card.size() + QSize(40, 40), QImage::Format_RGB32);
  picture.fill(QColor(60, 60, 70));
  card.render(&picture, QPoint(20, 20));
  ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
  EXPECT_EQ(scanned(png), link);
}

// The instructions are read on the window's ground in either appearance,
// also where the palette's secondary text is faint (the look's own is about
// 1.7:1), and after the desktop turned while the view was open.
TEST_F(QtConnectViewTest, TheInstructionsReadOnTheGroundInLightAndDark) {
  const auto image = ConnectView::qrImage(link);
  ASSERT_TRUE(image);
  ConnectView view(*image, [] {});
  view.setAutoFillBackground(true);
  for (const auto appearance : {Appearance::light, Appearance::dark, Appearance::light}) {
    view.setPalette(paletteOf(appearance));
    const QLabel& label = view.instructions();
    const Colour drawn = lookColour(label.palette().color(label.foregroundRole()));
    const Colour ground = lookColour(view.palette().color(QPalette::Window));
    EXPECT_GE(contrastRatio(drawn, ground), textContrast) << int(appearance);
    EXPECT_NE(drawn, lookColour(view.palette().color(QPalette::WindowText))) << "no longer the secondary text";
  }
}

TEST_F(QtConnectViewTest, TheButtonTurnsAtTheFirstPressAndANewViewStartsAgain) {
  const auto image = ConnectView::qrImage(link);
  ASSERT_TRUE(image);
  int copies = 0;
  ConnectView view(*image, [&] { ++copies; });
  EXPECT_EQ(view.copyButton().text(), QString("URL をコピー（2 分で消えます）"));
  // Laid out at the view's width, the instructions are broken into lines
  // where a phrase starts, and read whole again without the breaks.
  view.grab();
  const QString shown = view.instructions().text();
  EXPECT_EQ(QString(shown).remove('\n'),
            QString("iPhone や iPad のカメラで読み取ってください。読み取れないときは URL をコピーして、Tavrin "
                    "に貼り付けます。"));
  EXPECT_GT(shown.count('\n'), 0) << "not laid out in lines";
  // As tall as those lines: none were broken for a width it never had.
  EXPECT_EQ(view.height(), view.heightForWidth(view.width()));
  EXPECT_EQ(testing::brokenBadly(shown.split('\n'), {"読み取って", "読み取れない", "貼り付けます。"}), "");
  for (int press = 0; press < 2; ++press) {
    QTest::mouseClick(&view.copyButton(), Qt::LeftButton);
    EXPECT_EQ(view.copyButton().text(), QString("コピーしました（2 分で消えます）"));
  }
  EXPECT_EQ(copies, 2);
  ConnectView again(*image, [] {});
  EXPECT_EQ(again.copyButton().text(), QString("URL をコピー（2 分で消えます）"));

  if (const char* folder = std::getenv("TAVRIN_SCREENSHOTS")) {
    for (const bool dark : {false, true}) {
      ConnectView shown(*image, [] {});
      if (dark) tavrin::test::paintDark(shown);
      shown.setAutoFillBackground(true);
      const auto path = std::filesystem::path(folder) / (dark ? "connect-dark.png" : "connect-light.png");
      EXPECT_TRUE(renderToPng(shown, QString::fromStdString(path.string())));
    }
  }
}

}  // namespace qt_connect_view_test
}  // namespace qel::app
