// Every control shows its state, and every symbol a window draws stands out
// from what it lies on, in light and in dark, also when the desktop turns
// from one to the other while the windows are open: measured on the pixels
// the windows draw.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/guide/qt_first_run_guide_view.h"
#include "app/guide/qt_guide_controls.h"
#include "app/look/appearance.h"
#include "app/look/qt_controls.h"
#include "app/look/qt_look.h"
#include "app/settings/qt_link_settings_view.h"
#include "app/settings/qt_settings_form.h"
#include "app/shelf_window/qt_shelf_detail_view.h"
#include "app/shelf_window/qt_shelf_panel_snapshot.h"
#include "app/shelf_window/qt_shelf_panel_view.h"
#include "app/shelf_window/qt_shelf_panel_window.h"
#include "core/manual_queue.h"
#include "tests/app/shelf_window/shelf_detail_rig.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"
#include "tests/support/qt_application.h"

namespace qel::app {
namespace qt_control_contrast_test {

using Kind = tavrin::ShelfItem::Kind;

Colour ours(QColor colour) {
  colour = colour.toRgb();
  return {uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue())};
}

// The strongest contrast a pixel of `area` has against `ground`.
double strongest(const QImage& image, QRect area, QColor ground) {
  double most = 1;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      most = std::max(most, contrastRatio(ours(image.pixelColor(x, y)), ours(ground)));
  return most;
}

// A widget as it is drawn in its window, on its window's ground.
QImage drawn(QWidget& widget) {
  QCoreApplication::sendPostedEvents();
  return widget.grab().toImage();
}

template <typename T>
T* find(QWidget& in, const std::function<bool(T*)>& matches = {}) {
  // Told by their C++ type: some have no meta-object of their own.
  for (auto* widget : in.findChildren<QWidget*>())
    if (auto* child = dynamic_cast<T*>(widget); child && (!matches || matches(child))) return child;
  return nullptr;
}

// A pixmap composed on a colour, as a label draws it there.
QImage onGround(const QPixmap& pixmap, QColor ground) {
  QImage image(pixmap.size(), QImage::Format_ARGB32);
  image.fill(ground);
  QPainter painter(&image);
  painter.drawPixmap(0, 0, pixmap);
  return image;
}

// The windows open at once, each on its own ground.
struct Windows {
  testing::DetailRig detail{{testing::detailItem("f", Kind::file)}};
  std::unique_ptr<QtShelfDetailView> detailView;
  // One main queue for all, the detail's kit's, which the test plays.
  std::unique_ptr<ShelfPanelWindow> panel;
  std::shared_ptr<LinkSettingsModel> settings = ShelfPanelSnapshot::sampleSettings(detail.kit.main);
  std::map<LinkSettingsPage, std::unique_ptr<LinkSettingsView>> pages;
  // The first-run guide's last page with its login switch on, and off.
  std::vector<std::unique_ptr<FirstRunGuideView>> guides;

  Windows() {
    detailView = std::make_unique<QtShelfDetailView>(ShelfDetail::make(detail.services("f")));
    show(*detailView, {480, 420});
    panel = QtShelfPanelWindow::factory()(detail.model, {}, {});
    show(static_cast<QtShelfPanelWindow&>(*panel).widget(), QtShelfPanelView::idealSize);
    settings->reload();
    for (const auto page :
         {LinkSettingsPage::soundAndLock, LinkSettingsPage::permissions, LinkSettingsPage::clipboard}) {
      settings->setPage(page);
      auto& view = pages[page] =
          std::make_unique<LinkSettingsView>(LinkSettingsView::Setup{settings, detail.kit.main, {}});
      show(*view, {715, 540});
    }
    const auto steps = FirstRunGuidePolicy::steps(false);
    const auto clock = std::make_shared<tavrin::ManualClock>(tavrin::ManualTimeline::make());
    for (const bool login : {true, false}) {
      FirstRunGuideModel::State state;
      state.login = login;
      auto model = std::make_shared<FirstRunGuideModel>(detail.kit.main, steps, steps.size() - 1, state);
      auto& view = guides.emplace_back(
          std::make_unique<FirstRunGuideView>(model, guideMatchOf(QApplication::palette()), clock, true));
      show(*view, view->size());
    }
  }
  static void show(QWidget& widget, QSize size) {
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.resize(size);
    widget.show();
  }
  QtShelfPanelWindow& window() { return static_cast<QtShelfPanelWindow&>(*panel); }
  QWidget& page(LinkSettingsPage page) { return *pages.at(page); }
};

struct Measured {
  std::string what;
  double contrast;
};

// Each control's chosen state and each symbol, against what it lies on.
std::vector<Measured> measure(Windows& windows) {
  std::vector<Measured> out;
  const auto card = [](QWidget& widget) { return qtColour(groundOf(widget)); };

  // The lock choice of the sound and lock page: the chosen segment's fill
  // against the card, its title against the fill.
  auto& lock = windows.page(LinkSettingsPage::soundAndLock);
  if (auto* chosen = find<SegmentButton>(lock, [](SegmentButton* b) { return b->isChecked(); })) {
    const QImage image = drawn(*chosen);
    const QColor fill = image.pixelColor(3, image.height() / 2);
    out.push_back({"chosen segment", contrastRatio(ours(fill), groundOf(*chosen))});
    out.push_back({"chosen segment's title", strongest(image, image.rect(), fill)});
  } else {
    out.push_back({"chosen segment (none found)", 0});
  }
  // Switches on and off: the track against the card, the knob against the
  // track.
  if (auto* toggle = find<SettingsSwitch>(lock)) {
    for (const bool on : {true, false}) {
      const bool was = toggle->isChecked();
      toggle->blockSignals(true);
      toggle->setChecked(on);
      const QImage image = drawn(*toggle);
      toggle->setChecked(was);
      toggle->blockSignals(false);
      const QColor track = image.pixelColor(on ? 5 : image.width() - 6, image.height() / 2);
      const std::string state = on ? "switch on" : "switch off";
      out.push_back({state, contrastRatio(ours(track), groundOf(*toggle))});
      out.push_back({state + ": knob", strongest(image, image.rect().adjusted(3, 3, -3, -3), track)});
    }
  }
  // The permissions page's check mark beside "許可済み".
  if (auto* mark = find<QLabel>(windows.page(LinkSettingsPage::permissions),
                                [](QLabel* l) { return l->objectName() == "grantedMark"; })) {
    out.push_back(
        {"granted check mark", strongest(onGround(mark->pixmap(), card(*mark)), QRect(0, 0, 99, 99), card(*mark))});
  } else {
    out.push_back({"granted check mark (none found)", 0});
  }
  // The save-folder menu's folder symbols.
  if (auto* folders = find<QComboBox>(windows.page(LinkSettingsPage::clipboard))) {
    const QColor face = folders->palette().color(QPalette::Button);
    out.push_back({"save folder symbol",
                   strongest(onGround(folders->itemIcon(0).pixmap(16, 16), face), QRect(0, 0, 16, 16), face)});
  }
  // The clipboard window's pin on the header: not pinned as it was left
  // in the appearance before, then pinned.
  auto& window = windows.window();
  const auto pin = [&](const char* what) {
    const QColor ground = card(window.pinButton());
    const QPixmap icon = window.pinButton().icon().pixmap(14, 14);
    out.push_back({what, strongest(onGround(icon, ground), QRect(0, 0, 14, 14), ground)});
  };
  pin("pin (not pinned)");
  window.setPinned(true);
  pin("pin (pinned)");
  window.setPinned(false);
  // The filter's popup arrow, at the end of its button.
  auto& filter = window.view().filterButton();
  const QImage filterImage = drawn(filter);
  out.push_back({"filter arrow", strongest(filterImage,
                                           QRect(filterImage.width() - 6 - PopupButton::chevron, 0,
                                                 PopupButton::chevron, filterImage.height()),
                                           card(filter))});
  // The item window's document symbol (no icon theme here).
  const QLabel& icon = windows.detailView->fileIcon();
  out.push_back({"file item's document symbol", strongest(onGround(icon.pixmap(), card(const_cast<QLabel&>(icon))),
                                                          QRect(0, 0, 96, 96), card(const_cast<QLabel&>(icon)))});
  // The guide's login switch on its card: the track against the card
  // beside it, the knob against the track.
  for (const auto& guide : windows.guides) {
    GuideSwitch* toggle = guide->loginSwitch();
    if (!toggle) {
      out.push_back({"guide switch (none found)", 0});
      continue;
    }
    const bool on = toggle->isChecked();
    const QImage card = drawn(*toggle->parentWidget());
    const QRect at = toggle->geometry();
    const QColor ground = card.pixelColor(at.left() - 3, at.center().y());
    const QColor track = card.pixelColor(on ? at.left() + 5 : at.right() - 5, at.center().y());
    const std::string state = on ? "guide switch on" : "guide switch off";
    out.push_back({state, contrastRatio(ours(track), ours(ground))});
    out.push_back({state + ": knob", strongest(card, at.adjusted(3, 3, -3, -3), track)});
  }
  return out;
}

TEST(ControlContrastTest, EveryStateAndSymbolStandsOutInLightAndDarkAndAfterTheDesktopTurns) {
  tavrin::test::widgetApplication();
  const QPalette desktop = QApplication::palette();
  // The windows open in light; the desktop turns dark, then light again.
  QApplication::setPalette(paletteOf(Appearance::light));
  {
    Windows windows;
    for (const auto appearance : {Appearance::light, Appearance::dark, Appearance::light}) {
      QApplication::setPalette(paletteOf(appearance));
      QCoreApplication::sendPostedEvents();
      const char* word = appearance == Appearance::dark ? "dark" : "light";
      for (const auto& [what, contrast] : measure(windows))
        EXPECT_GE(contrast, controlContrast) << what << " in " << word;
    }
  }
  QApplication::setPalette(desktop);
}

}  // namespace qt_control_contrast_test
}  // namespace qel::app
