// The guide's controls drawn offscreen: colours probed by pixel, clicks
// through QTest, the switch's slide on a manual clock.
#include "app/guide/qt_guide_controls.h"

#include <gtest/gtest.h>

#include <QTest>

#include "core/manual_queue.h"
#include "tests/app/guide/guide_qt_support.h"

namespace qel::app {
namespace qt_guide_controls_test {

using testing::count;
using testing::drawn;
using testing::near;
using Kind = GuideButtonStyle::Kind;
using Role = GuideColor::Role;
constexpr AppearanceMatch looks[] = {AppearanceMatch::light, AppearanceMatch::dark};

class QtGuideControlsTest : public ::testing::Test {
 protected:
  QtGuideControlsTest() { testing::guideApplication(); }
};

TEST_F(QtGuideControlsTest, PrimaryButtonIsInkOnYamabukiInBothLooks) {
  for (const auto match : looks) {
    GuideButton button("続ける", Kind::primary);
    button.setAppearance(match);
    button.resize(button.sizeHint());
    const auto image = drawn(button);
    EXPECT_TRUE(near(image.pixelColor(4, image.height() / 2), GuideColor::yamabuki));
    EXPECT_GT(count(image, GuideColor::ink, {}, 12), 10) << "the label's strokes";
  }
}

// Pressed, every kind is drawn at 0.75 opacity: each pixel three quarters
// of the way from the ground to its released colour.
TEST_F(QtGuideControlsTest, PressedButtonsAreDrawnFainterUntilReleased) {
  for (const auto kind : {Kind::primary, Kind::second, Kind::plain}) {
    GuideButton button("許可する", kind);
    button.setAppearance(AppearanceMatch::light);
    button.resize(button.sizeHint());
    const auto released = drawn(button, Qt::white);
    // The darkest pixel released: the label.
    QPoint darkest;
    int darkestValue = 256 * 3;
    for (int y = 0; y < released.height(); ++y)
      for (int x = 0; x < released.width(); ++x) {
        const auto c = released.pixelColor(x, y);
        if (c.red() + c.green() + c.blue() < darkestValue) {
          darkestValue = c.red() + c.green() + c.blue();
          darkest = {x, y};
        }
      }
    button.setDown(true);
    const auto pressed = drawn(button, Qt::white);
    for (const QPoint probe : {darkest, QPoint(4, released.height() / 2)}) {
      const auto was = released.pixelColor(probe);
      const auto now = pressed.pixelColor(probe);
      EXPECT_NEAR(255 - now.red(), 0.75 * (255 - was.red()), 2) << static_cast<int>(kind);
      EXPECT_NEAR(255 - now.blue(), 0.75 * (255 - was.blue()), 2) << static_cast<int>(kind);
    }
    button.setDown(false);
    EXPECT_EQ(drawn(button, Qt::white), released) << static_cast<int>(kind);
  }
}

TEST_F(QtGuideControlsTest, PlainButtonReactsInItsClearPaddingButNotBeyondItsCorners) {
  GuideButton button("あとで", Kind::plain);
  button.resize(button.sizeHint());
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, button.height() / 2));
  EXPECT_EQ(clicks, 1);
  // Outside the rounded corner (QTest reads (0, 0) as the middle).
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button.label(), "あとで");
}

TEST_F(QtGuideControlsTest, SwitchFlipsOncePerClickAndSlidesOverAThirdOfASecond) {
  auto timeline = tavrin::ManualTimeline::make();
  GuideSwitch toggle(std::make_shared<tavrin::ManualClock>(timeline));
  toggle.setAppearance(AppearanceMatch::light);
  toggle.resize(toggle.sizeHint());
  EXPECT_EQ(toggle.size(), QSize(36, 21));
  EXPECT_EQ(toggle.accessibleDescription(), "オフ");
  EXPECT_TRUE(near(drawn(toggle).pixelColor(10, 10), {255, 255, 255}));  // the knob, at the near side

  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(toggle.accessibleDescription(), "オン");
  EXPECT_NEAR(toggle.knobX(), GuideSwitchStyle::knobPadding, 1e-9);
  timeline->advance(0.15);
  EXPECT_GT(toggle.knobX(), GuideSwitchStyle::knobPadding + 1);
  EXPECT_LT(toggle.knobX(), 16.7 - 1);
  timeline->advance(0.15);
  EXPECT_NEAR(toggle.knobX(), 16.7, 1e-9);
  const auto on = drawn(toggle);
  EXPECT_TRUE(near(on.pixelColor(25, 10), {255, 255, 255}));
  EXPECT_TRUE(near(on.pixelColor(6, 10), GuideSwitchStyle::restingTrack(true, AppearanceMatch::light)));

  QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(25, 10));
  EXPECT_FALSE(toggle.isChecked());
  timeline->advance(0.3);
  EXPECT_NEAR(toggle.knobX(), GuideSwitchStyle::knobPadding, 1e-9);
  EXPECT_TRUE(near(drawn(toggle).pixelColor(30, 10), GuideSwitchStyle::restingTrack(false, AppearanceMatch::light)));
}

TEST_F(QtGuideControlsTest, BadgeHasItsCheckOnlyWhenDone) {
  for (const auto match : looks) {
    StatusBadgeView done(true, "許可済み");
    StatusBadgeView waiting(false, "許可済み");
    for (auto* badge : {&done, &waiting}) {
      badge->setAppearance(match);
      badge->resize(badge->sizeHint());
    }
    EXPECT_NEAR(done.width() - waiting.width(), StatusBadge::checkSide + StatusBadge::spacing, 1);
    const auto okText = StatusBadge::look(true, match).content;
    const auto doneImage = drawn(done);
    const QRect check(10, 0, 13, doneImage.height());
    EXPECT_GT(count(doneImage, okText, check, 8), 5);
    EXPECT_TRUE(near(doneImage.pixelColor(doneImage.width() / 2, 1), GuideColor::of(Role::okFill, match)));
    const auto waitingImage = drawn(waiting);
    EXPECT_EQ(count(waitingImage, okText, {}, 8), 0);
    EXPECT_GT(count(waitingImage, GuideColor::of(Role::waitText, match), {}, 12), 5);
  }
}

TEST_F(QtGuideControlsTest, TileShowsThePlus) {
  for (const auto match : looks) {
    TailscaleDotsView tile;
    tile.setAppearance(match);
    tile.resize(tile.sizeHint());
    const auto image = drawn(tile);
    for (int cell = 0; cell < 9; ++cell) {
      const double step = TailscaleDots::cell + TailscaleDots::gap;
      const int x = static_cast<int>(TailscaleDots::padding + (cell % 3) * step + TailscaleDots::cell / 2);
      const int y = static_cast<int>(TailscaleDots::padding + (cell / 3) * step + TailscaleDots::cell / 2);
      const auto want = GuideColor::of(TailscaleDots::lit(cell) ? Role::tsDotOn : Role::tsDot, match);
      EXPECT_TRUE(near(image.pixelColor(x, y), want)) << cell;
    }
    EXPECT_TRUE(near(image.pixelColor(3, 26), GuideColor::of(Role::card, match)));
  }
}

}  // namespace qt_guide_controls_test
}  // namespace qel::app
