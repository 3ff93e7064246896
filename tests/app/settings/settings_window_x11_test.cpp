// The settings window as a real window on a private Xvfb, opened as the
// tray's "設定…" opens it. Needs a process whose Qt runs on that Xvfb, so it
// runs only where no other Qt application was made first (CTest runs each
// test in a process of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScreen>
#include <cstdlib>

#include "app/settings/qt_link_settings_window.h"
#include "app/settings/settings_opener.h"
#include "app/tray/qt_tray_view.h"
#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "tests/support/openbox.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xtest_key.h"
#include "tests/support/xvfb_application.h"

namespace qel::app {
namespace settings_window_x11_test {

using tavrin::test::spinUntil;

TEST(SettingsWindowX11, OneWindowCentredOnceAndBroughtBackWhereItWas) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto x11 = tavrin::test::XvfbApplication::start(1280, 800, &error);
  ASSERT_TRUE(x11) << error;
  {
    auto main = tavrin::ManualQueue::make("main");
    tavrin::OnManualQueue onMain(*main);
    auto defaults = std::make_shared<platform::fake::Defaults>();
    auto model = LinkSettingsModel::make(main, defaults);
    auto kit = LinkSettingsWindow::kit();
    int made = 0;
    auto opener = SettingsOpener::make({model, defaults,
                                        [&](std::function<void()> closed) -> std::unique_ptr<SettingsWindow> {
                                          ++made;
                                          return kit.makeWindow(model, main, {}, {}, std::move(closed));
                                        },
                                        kit.optionHeld});
    const auto shown = [] {
      std::vector<QWidget*> windows;
      for (auto* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("設定")) windows.push_back(widget);
      return windows;
    };
    opener->open();
    ASSERT_TRUE(spinUntil([&] { return shown().size() == 1 && shown()[0]->isActiveWindow(); }))
        << "the window never came up with the keyboard focus";
    auto* window = shown()[0];
    EXPECT_EQ(window->size(), QSize(715, 540));
    EXPECT_FALSE(model->showsTesting()) << "no Alt held";
    const auto centre = window->screen()->availableGeometry().center();
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 2);

    // Moved and closed; the next choice brings the same window back there.
    window->move(40, 60);
    ASSERT_TRUE(spinUntil([&] { return window->pos() == QPoint(40, 60); }));
    window->close();
    ASSERT_TRUE(spinUntil([&] { return shown().empty(); }));
    opener->open();
    ASSERT_TRUE(spinUntil([&] { return shown().size() == 1 && shown()[0]->isActiveWindow(); }));
    EXPECT_EQ(shown()[0], window);
    EXPECT_EQ(window->pos(), QPoint(40, 60));
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(defaults->string("TavrinLinkSettings").has_value());
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Escape pressed on the keyboard (through XTest) with the save folder's list
// open closes the list only; the next Escape closes the window. Under a
// real window manager, with the window keys every window of ours gets.
TEST(SettingsWindowX11, EscapeWithTheSaveFolderListOpenClosesOnlyTheList) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto x11 = tavrin::test::XvfbApplication::start(1280, 800, &error);
  ASSERT_TRUE(x11) << error;
  auto openbox = tavrin::test::Openbox::start(x11->xvfb->display(), 1, &error);
  ASSERT_TRUE(openbox) << error;
  {
    auto main = tavrin::ManualQueue::make("main");
    tavrin::OnManualQueue onMain(*main);
    // The window keys, as the tray's view gives them to every window.
    QtTrayView keys(nullptr);
    keys.build({});
    auto defaults = std::make_shared<platform::fake::Defaults>();
    auto model = LinkSettingsModel::make(main, defaults);
    model->setPage(LinkSettingsPage::clipboard);
    auto kit = LinkSettingsWindow::kit();
    auto opener = SettingsOpener::make({model, defaults,
                                        [&](std::function<void()> closed) -> std::unique_ptr<SettingsWindow> {
                                          return kit.makeWindow(model, main, {}, {}, std::move(closed));
                                        },
                                        kit.optionHeld});
    opener->open();
    QWidget* window = nullptr;
    ASSERT_TRUE(spinUntil([&] {
      for (auto* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("設定") && widget->isActiveWindow())
          window = widget;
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
      ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(x11->xvfb->display(), "Escape"));
      ASSERT_TRUE(spinUntil([&] { return !list->isVisible(); })) << "the list stayed open";
      // Long enough for a second handling of the same key to show.
      tavrin::test::spinFor(0.3);
      ASSERT_TRUE(window->isVisible()) << round << ": the window closed with its list";
    }
    ASSERT_TRUE(spinUntil([&] { return window->isActiveWindow(); }));
    ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(x11->xvfb->display(), "Escape"));
    EXPECT_TRUE(spinUntil([&] { return !window->isVisible(); })) << "Escape without a list left the window open";
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace settings_window_x11_test
}  // namespace qel::app
