// Every text of every window reads against what it lies on: 4.5:1, large
// text 3:1, and every symbol stands out 3:1 (a small one on the strongest
// quarter of the pixels it is drawn on, so that lines thinner than a pixel
// do not pass on the one pixel where two of them cross), measured on the
// pixels the windows draw: in light, in dark, in the desktop's own light
// and dark palettes as its theme hands them over (its placeholder colour
// left at the light default), and after the desktop turned to its dark
// while the windows were open. The windows are each the active one as they are
// measured (the settings' chosen page takes the selection colour), and the
// clipboard window shows a row just copied, one just added and a text and a
// saved file of a host that is away; the questions whose answer destroys
// show it in red on the style's button face; each of the guide's page dots
// stands out from the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <vector>

#include "app/alert/qt_alert_window.h"
#include "app/connect/connect_controller.h"
#include "app/guide/first_run_guide_pages.h"
#include "app/guide/first_run_guide_policy.h"
#include "app/guide/qt_first_run_guide_view.h"
#include "app/guide/qt_guide_controls.h"
#include "app/look/qt_lined_text.h"
#include "app/look/qt_look.h"
#include "app/settings/qt_link_settings_view.h"
#include "app/shelf_window/qt_shelf_detail_view.h"
#include "app/shelf_window/qt_shelf_panel_snapshot.h"
#include "app/shelf_window/qt_shelf_panel_view.h"
#include "app/shelf_window/qt_shelf_panel_window.h"
#include "app/shelf_window/qt_shelf_widgets.h"
#include "app/shelf_window/shelf_panel_requests.h"
#include "core/manual_queue.h"
#include "tests/app/look/text_contrast.h"
#include "tests/app/shelf_window/shelf_detail_rig.h"
#include "tests/support/qt_application.h"

namespace qel::app {
namespace qt_text_contrast_test {

using Kind = tavrin::ShelfItem::Kind;

// The symbols drawn by hand, by their name.
std::string symbolOf(QWidget& widget) {
  if (auto* box = dynamic_cast<ThumbBox*>(&widget)) return box->symbol();
  if (auto* label = dynamic_cast<SymbolLabel*>(&widget)) return label->symbol();
  // An item window's file without an icon of the desktop's theme (none
  // here): the look's document symbol.
  if (widget.objectName() == "fileIcon") return "doc";
  return {};
}

// Each of a guide page's progress dots against the page's ground between
// them: the current page's and the others'.
std::vector<tavrin::test::TextContrast> dotContrasts(QWidget& root, const std::string& window) {
  std::vector<tavrin::test::TextContrast> out;
  auto* dots = root.findChild<QWidget*>("pageDots");
  if (!dots || !dots->isVisibleTo(&root)) return out;
  const QImage image = dots->grab().toImage();
  using M = GuidePageMeasures;
  const auto colourAt = [&](double x) { return tavrin::test::colourOf(image.pixel(int(x), int(M::dotSide / 2))); };
  const Colour ground = colourAt(M::dotSide + M::dotSpacing / 2);
  for (int dot = 0; dot * (M::dotSide + M::dotSpacing) < image.width(); ++dot)
    out.push_back({window + ": page dot " + std::to_string(dot),
                   contrastRatio(colourAt(dot * (M::dotSide + M::dotSpacing) + M::dotSide / 2), ground), true});
  return out;
}

// The texts drawn by hand, by their text.
QString handDrawn(QWidget& widget) {
  if (auto* elided = dynamic_cast<ElidedLabel*>(&widget)) return elided->text();
  if (auto* lined = dynamic_cast<LinedText*>(&widget)) return lined->text();
  if (auto* guide = dynamic_cast<GuideText*>(&widget)) return guide->text();
  if (auto* badge = dynamic_cast<StatusBadgeView*>(&widget)) return badge->text();
  if (auto* button = dynamic_cast<GuideButton*>(&widget)) return button->label();
  return {};
}

// Every window of the application at once, each at its size.
struct Windows {
  testing::DetailRig rig{[] {
                           auto text = testing::detailItem("t", Kind::text, "会議は 3 時から");
                           auto file = testing::detailItem("f", Kind::file);
                           file.saved = true;
                           auto picture = testing::detailItem("p", Kind::image);
                           picture.from = "Ann's Mac";
                           picture.fromKind = "mac";
                           auto added = testing::detailItem("a", Kind::text, "いま追加した文");
                           return std::vector<tavrin::ShelfItem>{text, file, picture, added};
                         }(),
                         {{"PEER", "Studio", false, {testing::detailItem("away", Kind::text, "遠くの文"), [] {
                                                       // Saved there: the away row's "保存済み" mark.
                                                       auto saved = testing::detailItem("awayFile", Kind::file);
                                                       saved.saved = true;
                                                       return saved;
                                                     }()}}}};
  std::vector<std::pair<std::string, QWidget*>> all;
  std::vector<std::unique_ptr<QWidget>> owned;
  std::vector<std::unique_ptr<AlertWindow>> questions;
  std::unique_ptr<ShelfPanelWindow> panel;
  std::shared_ptr<LinkSettingsModel> settings = ShelfPanelSnapshot::sampleSettings(rig.kit.main);

  Windows() {
    rig.shelf->texts["t"] = "会議は 3 時から";
    panel = QtShelfPanelWindow::factory()(rig.model, {}, {});
    // A row just copied (green), one just added (yamabuki); the away
    // host's row is faded.
    rig.model->copy({rig.shelf->items[0], std::nullopt, true});
    rig.model->light({"a"});
    rig.kit.settle();
    add("clipboard window", &static_cast<QtShelfPanelWindow&>(*panel).widget(), QtShelfPanelView::idealSize, false);
    for (const char* id : {"t", "f", "p"})
      add(std::string("item window ") + id, new QtShelfDetailView(ShelfDetail::make(rig.services(id))), {480, 420});
    // A file whose folder the desktop could not show: said on the panel.
    rig.kit.workspace->setOpens(false);
    auto unshown = ShelfDetail::make(rig.services("f"));
    add("item window f, its folder not shown", new QtShelfDetailView(unshown), {480, 420});
    unshown->press(ShelfDetail::Button::Action::reveal);
    rig.kit.settle();
    settings->reload();
    for (const auto page : settings->pages()) {
      settings->setPage(page);
      add("settings page " + std::to_string(int(page)),
          new LinkSettingsView(LinkSettingsView::Setup{settings, rig.kit.main, {}}), {715, 540});
    }
    // The questions with a destructive answer, its title in red.
    for (const auto& [name, content] : {std::pair{"clearing question", ShelfPanelRequests::clearQuestion(12, 3)},
                                        std::pair{"new-token question", ConnectController::regenerateQuestion()}}) {
      const auto before = QApplication::topLevelWidgets();
      questions.push_back(QtAlertWindow::make(content));
      for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(top) && !before.contains(top)) add(name, top, top->sizeHint(), false);
    }
    const auto steps = FirstRunGuidePolicy::steps(false);
    const auto clock = std::make_shared<tavrin::ManualClock>(tavrin::ManualTimeline::make());
    for (size_t index = 0; index < steps.size(); ++index) {
      auto model = std::make_shared<FirstRunGuideModel>(rig.kit.main, steps, index, FirstRunGuideModel::State{});
      auto* view = new FirstRunGuideView(model, guideMatchOf(QApplication::palette()), clock, true);
      add("guide page " + std::to_string(index), view, view->size());
    }
  }
  void add(std::string name, QWidget* window, QSize size, bool own = true) {
    if (own) owned.emplace_back(window);
    window->setAttribute(Qt::WA_DontShowOnScreen, true);
    window->resize(size);
    window->show();
    all.emplace_back(std::move(name), window);
  }
};

struct Scene {
  const char* name;
  QPalette opened;
  // The desktop's palette after it turned while the windows were open.
  std::optional<QPalette> turned;
};

TEST(TextContrastTest, EveryTextAndSymbolOfEveryWindowReadsInEveryAppearance) {
  tavrin::test::widgetApplication();
  const QPalette desktop = QApplication::palette();
  const Scene scenes[] = {
      {"light", paletteOf(Appearance::light), std::nullopt},
      {"dark", paletteOf(Appearance::dark), std::nullopt},
      {"desktop light", desktopPalette(Appearance::light), std::nullopt},
      {"desktop dark", desktopPalette(Appearance::dark), std::nullopt},
      {"light, turned to the desktop's dark", paletteOf(Appearance::light), desktopPalette(Appearance::dark)},
      {"desktop light, turned to its dark", desktopPalette(Appearance::light), desktopPalette(Appearance::dark)},
  };
  for (const auto& scene : scenes) {
    QApplication::setPalette(scene.opened);
    Windows windows;
    if (scene.turned) QApplication::setPalette(*scene.turned);
    QCoreApplication::sendPostedEvents();
    size_t texts = 0, symbols = 0, dots = 0;
    const auto measure = [&](const std::string& name, QWidget* window) {
      QApplication::setActiveWindow(window);
      QCoreApplication::sendPostedEvents();
      for (const auto& text : tavrin::test::textContrasts(*window, name, handDrawn)) {
        ++texts;
        EXPECT_GE(text.contrast, text.needed()) << text.what << " in " << scene.name;
      }
      for (const auto& symbol : tavrin::test::symbolContrasts(*window, name, symbolOf)) {
        ++symbols;
        EXPECT_GE(symbol.contrast, symbol.needed()) << symbol.what << " in " << scene.name;
      }
      for (const auto& dot : dotContrasts(*window, name)) {
        ++dots;
        EXPECT_GE(dot.contrast, dot.needed()) << dot.what << " in " << scene.name;
      }
    };
    // The clipboard window on each side (the item window's folder turned
    // it to the files).
    const auto side = [&](ShelfPanelModel::Side side) {
      windows.rig.model->setSide(side);
      windows.rig.kit.settle();
      QCoreApplication::sendPostedEvents();
    };
    side(ShelfPanelModel::Side::clipboard);
    for (auto& [name, window] : windows.all) measure(name, window);
    side(ShelfPanelModel::Side::files);
    measure("clipboard window's files", windows.all.front().second);
    // The table reaches the texts and the symbols: each window has some
    // texts, the clipboard window's rows their symbols.
    EXPECT_GT(texts, 3 * windows.all.size()) << scene.name;
    EXPECT_GE(symbols, 5u) << scene.name;
    EXPECT_GE(dots, 10u) << scene.name;
  }
  QApplication::setActiveWindow(nullptr);
  QApplication::setPalette(desktop);
}

}  // namespace qt_text_contrast_test
}  // namespace qel::app
