// A sheet of the guide's controls and marks in each look. With
// TAVRIN_SCREENSHOTS naming a folder it is written there as
// guide-controls-light.png and guide-controls-dark.png (tools/screenshots).
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/guide/qt_guide_controls.h"
#include "app/guide/qt_guide_mark.h"
#include "app/look/qt_hand_mark.h"
#include "app/look/qt_look.h"
#include "core/manual_queue.h"
#include "tests/app/guide/guide_qt_support.h"

namespace qel::app {
namespace qt_guide_sheet_test {

using Role = GuideColor::Role;

// The sheet of one look; its children live as long as it does.
std::unique_ptr<QWidget> sheet(AppearanceMatch match, const std::shared_ptr<tavrin::ManualTimeline>& timeline) {
  auto clock = std::make_shared<tavrin::ManualClock>(timeline);
  auto page = std::make_unique<QWidget>();
  QPalette ground;
  ground.setColor(QPalette::Window, guideColour(Role::ground, match));
  page->setPalette(ground);
  page->setAutoFillBackground(true);
  auto* rows = new QVBoxLayout(page.get());
  rows->setContentsMargins(24, 24, 24, 24);
  rows->setSpacing(16);

  auto* buttons = new QHBoxLayout;
  for (const auto& [label, kind] : {std::pair{"許可する", GuideButtonStyle::Kind::primary},
                                    std::pair{"デスクトップの設定を開く", GuideButtonStyle::Kind::second},
                                    std::pair{"あとで", GuideButtonStyle::Kind::plain}}) {
    auto* button = new GuideButton(QString::fromUtf8(label), kind);
    button->setAppearance(match);
    button->setFixedSize(button->sizeHint());
    buttons->addWidget(button);
  }
  auto* pressed = new GuideButton("押したまま", GuideButtonStyle::Kind::primary);
  pressed->setAppearance(match);
  pressed->setFixedSize(pressed->sizeHint());
  pressed->setDown(true);
  buttons->addWidget(pressed);
  buttons->addStretch();
  rows->addLayout(buttons);

  auto* states = new QHBoxLayout;
  states->setSpacing(12);
  for (bool on : {false, true}) {
    auto* toggle = new GuideSwitch(clock);
    toggle->setAppearance(match);
    toggle->setFixedSize(toggle->sizeHint());
    toggle->setChecked(on);
    states->addWidget(toggle);
  }
  for (bool ok : {true, false}) {
    auto* badge = new StatusBadgeView(ok, ok ? "許可済み" : "まだです");
    badge->setAppearance(match);
    badge->setFixedSize(badge->sizeHint());
    states->addWidget(badge);
  }
  auto* tile = new TailscaleDotsView;
  tile->setAppearance(match);
  tile->setFixedSize(tile->sizeHint() + QSize(0, 3));
  states->addWidget(tile);
  states->addStretch();
  rows->addLayout(states);

  const bool dark = match == AppearanceMatch::dark;
  auto* marks = new QHBoxLayout;
  marks->setSpacing(12);
  const auto addMark = [&](QWidget* view, QSize size) {
    view->setFixedSize(size);
    marks->addWidget(view);
  };
  addMark(new TavrinMarkView(MarkPose::rest(), false, dark), {128, 128});
  addMark(new TavrinMarkView({-13, -60, 0.95, 1.06}, false, dark), {128, 128});
  addMark(new TavrinMarkView(MarkPose::rest(), true, dark), {128, 128});
  addMark(new TavrinMarkView(MarkPose::rest(), false, dark), {200, 100});  // wide: spare space at the right
  auto* strip = new QWidget;
  QPalette stripColour;
  stripColour.setColor(QPalette::Window, guideColour(Role::menuBar, match));
  strip->setPalette(stripColour);
  strip->setAutoFillBackground(true);
  auto* stripRow = new QHBoxLayout(strip);
  stripRow->setContentsMargins(8, 4, 8, 4);
  auto* glyph = new MenuBarMarkView(guideColour(Role::menuGlyph, match));
  glyph->setFixedSize(22, 20);
  stripRow->addWidget(glyph);
  auto* bigGlyph = new MenuBarMarkView(guideColour(Role::menuGlyph, match));
  bigGlyph->setFixedSize(110, 100);
  stripRow->addWidget(bigGlyph);
  addMark(strip, {160, 108});
  marks->addStretch();
  rows->addLayout(marks);
  page->resize(page->sizeHint().expandedTo(QSize(760, 0)));
  return page;
}

TEST(QtGuideSheetTest, DrawsTheControlsAndMarksInEachLook) {
  testing::guideApplication();
  auto timeline = tavrin::ManualTimeline::make();
  for (const auto& [match, file] : {std::pair{AppearanceMatch::light, "guide-controls-light.png"},
                                    std::pair{AppearanceMatch::dark, "guide-controls-dark.png"}}) {
    auto page = sheet(match, timeline);
    page->ensurePolished();
    timeline->advance(GuideSwitchStyle::duration);
    const auto image = testing::drawn(*page);
    EXPECT_TRUE(testing::near(image.pixelColor(2, 2), GuideColor::of(Role::ground, match)));
    EXPECT_GT(testing::count(image, GuideColor::yamabuki), 100);
    if (const auto folder = testing::screenshotFolder()) {
      EXPECT_TRUE(renderToPng(*page, QString::fromStdString((*folder / file).string()))) << file;
    }
  }
}

}  // namespace qt_guide_sheet_test
}  // namespace qel::app
