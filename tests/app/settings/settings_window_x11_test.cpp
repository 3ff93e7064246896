// The settings window as a real window on a private Xvfb, opened as the
// tray's "設定…" opens it. Needs a process whose Qt runs on that Xvfb, so it
// runs only where no other Qt application was made first (CTest runs each
// test in a process of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <cstdlib>
#include <vector>

#include "app/settings/qt_link_settings_window.h"
#include "app/settings/settings_opener.h"
#include "app/tray/qt_tray_view.h"
#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "tests/support/managed_desktop.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xtest_key.h"
#include "tests/support/xvfb_application.h"

namespace qel::app {
namespace settings_window_x11_test {

using tavrin::test::spinUntil;

// The settings window opened as the tray's "設定…" opens it, over a model
// of its own on the main queue, whose thread is the test's.
struct Opening {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<LinkSettingsModel> model = LinkSettingsModel::make(main, defaults);
  SettingsWindowKit kit = LinkSettingsWindow::kit();
  // How many windows the opener made.
  int made = 0;
  std::shared_ptr<SettingsOpener> opener =
      SettingsOpener::make({model, defaults,
                            [this](std::function<void()> closed) -> std::unique_ptr<SettingsWindow> {
                              ++made;
                              return kit.makeWindow(model, main, {}, {}, std::move(closed));
                            },
                            kit.optionHeld});
};

// The settings windows on the screen now.
std::vector<QWidget*> shownSettings() {
  std::vector<QWidget*> windows;
  for (auto* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowTitle() == QStringLiteral("設定")) windows.push_back(widget);
  return windows;
}

TEST(SettingsWindowX11, OneWindowCentredOnceAndBroughtBackWhereItWas) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto x11 = tavrin::test::XvfbApplication::start(1280, 800, &error);
  ASSERT_TRUE(x11) << error;
  {
    Opening opening;
    auto& opener = opening.opener;
    opener->open();
    ASSERT_TRUE(spinUntil([&] { return shownSettings().size() == 1 && shownSettings()[0]->isActiveWindow(); }))
        << "the window never came up with the keyboard focus";
    auto* window = shownSettings()[0];
    EXPECT_EQ(window->size(), QSize(715, 540));
    EXPECT_FALSE(opening.model->showsTesting()) << "no Alt held";
    const auto centre = window->screen()->availableGeometry().center();
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 2);

    // Moved and closed; the next choice brings the same window back there.
    window->move(40, 60);
    ASSERT_TRUE(spinUntil([&] { return window->pos() == QPoint(40, 60); }));
    window->close();
    ASSERT_TRUE(spinUntil([&] { return shownSettings().empty(); }));
    opener->open();
    ASSERT_TRUE(spinUntil([&] { return shownSettings().size() == 1 && shownSettings()[0]->isActiveWindow(); }));
    EXPECT_EQ(shownSettings()[0], window);
    EXPECT_EQ(window->pos(), QPoint(40, 60));
    EXPECT_EQ(opening.made, 1);
    EXPECT_TRUE(opening.defaults->string("TavrinLinkSettings").has_value());
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Escape pressed on the keyboard (through XTest) with the save folder's list
// open closes the list only; the next Escape closes the window. Under a
// real window manager, with the window keys every window of ours gets.
TEST(SettingsWindowX11, EscapeWithTheSaveFolderListOpenClosesOnlyTheList) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto desktop = tavrin::test::ManagedDesktop::start(1280, 800, &error);
  ASSERT_TRUE(desktop) << error;
  {
    Opening opening;
    // The window keys, as the tray's view gives them to every window.
    QtTrayView keys(nullptr);
    keys.build({});
    opening.model->setPage(LinkSettingsPage::clipboard);
    opening.opener->open();
    QWidget* window = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      const auto shown = shownSettings();
      window = shown.size() == 1 && shown[0]->isActiveWindow() ? shown[0] : nullptr;
      return window != nullptr;
    })) << "the window never came up with the keyboard focus";
    const auto lists = window->findChildren<QComboBox*>();
    ASSERT_EQ(lists.size(), 1u) << "the clipboard page has one list, the save folder's";
    QComboBox* folders = lists[0];
    ASSERT_TRUE(folders->isVisible());
    for (int round = 0; round < 2; ++round) {
      folders->setFocus();
      folders->showPopup();
      ASSERT_TRUE(spinUntil([] { return QApplication::activePopupWidget() != nullptr; })) << round;
      QWidget* list = QApplication::activePopupWidget();
      ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(desktop->display(), "Escape"));
      ASSERT_TRUE(spinUntil([&] { return !list->isVisible(); })) << "the list stayed open";
      // Long enough for a second handling of the same key to show.
      tavrin::test::spinFor(0.3);
      ASSERT_TRUE(window->isVisible()) << round << ": the window closed with its list";
    }
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }));
    ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(desktop->display(), "Escape"));
    EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); })) << "Escape without a list left the window open";
  }
}

}  // namespace settings_window_x11_test
}  // namespace qel::app
