// The share question as a real window on a private Xvfb, answered with a key
// pressed through XTest. Needs a process whose Qt runs on that Xvfb, so it
// runs only where no other Qt application was made first (CTest runs each
// test in a process of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <chrono>
#include <cstdlib>

#include "app/alert/qt_alert_window.h"
#include "app/peers/peer_ask.h"
#include "core/manual_queue.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xtest_key.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace peer_ask_x11_test {

using tavrin::test::spinUntil;

TEST(PeerAskX11, EscapePressedThroughXTestAnswersNo) {
  if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1024, 768, &error);
  ASSERT_TRUE(xvfb) << error;
  setenv("DISPLAY", xvfb->display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int argc = 1;
  char name[] = "peer_ask_x11_test";
  char* argv[] = {name, nullptr};
  // Ended before the Xvfb it is connected to.
  auto app = std::make_unique<QApplication>(argc, argv);

  auto main = tavrin::ManualQueue::make("main");
  // The test plays the main queue.
  tavrin::OnManualQueue onMain(*main);
  auto ask = PeerAsk::make(ModelessAlerts::make(main, &QtAlertWindow::make), main);
  std::vector<bool> answers;
  ask->ask("Studio", [&](bool share) { answers.push_back(share); });
  main->runDue();
  QMessageBox* box = nullptr;
  ASSERT_TRUE(spinUntil([&] {
    for (auto* widget : QApplication::topLevelWidgets())
      if (auto* shown = qobject_cast<QMessageBox*>(widget); shown && shown->isVisible()) box = shown;
    return box && box->isActiveWindow();
  })) << "the question never took the keyboard focus";

  const QPointer<QMessageBox> shownBox(box);
  ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(xvfb->display(), "Escape"));

  EXPECT_TRUE(spinUntil([&] {
    main->runDue();
    return !answers.empty();
  }));
  EXPECT_EQ(answers, std::vector<bool>{false});
  // Answered, the question may already be gone.
  EXPECT_TRUE(!shownBox || !shownBox->isVisible());
  ask.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  app.reset();
}

}  // namespace peer_ask_x11_test
}  // namespace qel::app
