// The curtain's covers as real windows on a private Xvfb with a window
// manager, disturbed by the test's own X connection as another program of
// the session would: unmapped, moved, resized, destroyed, or lain over by an
// override-redirect window that maps and raises itself. Needs a process whose
// Qt runs on that Xvfb, so it runs only where no other Qt application was
// made first (CTest runs each test in a process of its own).
#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include "app/curtain/cover_guard.h"
#include "app/curtain/curtain.h"
#include "app/curtain/qt_cover_windows.h"
#include "core/log.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/app/curtain/x_intruder.h"
#include "tests/support/openbox.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace qt_cover_windows_x11_test {

using tavrin::test::spinUntil;

constexpr int width = 640;
constexpr int height = 480;

constexpr unsigned long ground = 0x121316;  // the cover's (18, 19, 22)

// A curtain raised over one screen of a private Xvfb with a window manager,
// Qt running on that Xvfb, and an intruder's connection to disturb it.
struct CoverX11 : ::testing::Test {
  void SetUp() override {
    if (QCoreApplication::instance()) GTEST_SKIP() << "Qt already runs on another platform in this process";
    std::string error;
    xvfb = tavrin::test::Xvfb::start(width, height, &error);
    ASSERT_TRUE(xvfb) << error;
    openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
    ASSERT_TRUE(openbox) << error;
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    app = std::make_unique<QApplication>(argc, argv);
    intruder = std::make_unique<tavrin::test::XIntruder>(xvfb->display());
    ASSERT_TRUE(intruder->ok());
    main = tavrin::QtMainQueue::make("main");
    curtain = Curtain::make({main, std::make_shared<QtCoverWindows>(), nullptr, nullptr, nullptr});
    bool answered = false;
    main->post([&] {
      curtain->setOnFailed([this](std::string refusal) { failures.push_back(std::move(refusal)); });
      curtain->raise(false, [&](std::optional<std::string> refusal) { answered = !refusal; });
    });
    ASSERT_TRUE(spinUntil([&] { return answered; }));
  }
  void TearDown() override {
    curtain.reset();
    if (app) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    main.reset();
    // Ended before the Xvfb it is connected to.
    app.reset();
  }

  int argc = 1;
  char name[26] = "qt_cover_windows_x11_test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<tavrin::test::XIntruder> intruder;
  tavrin::LogCapture log;
  std::shared_ptr<tavrin::QtMainQueue> main;
  std::shared_ptr<Curtain> curtain;
  std::vector<std::string> failures;
};

TEST_F(CoverX11, CoversTakenAwayByAnotherProgramComeBackAndOneThatCannotOpensTheCurtain) {
  auto& intruder = *this->intruder;
  ASSERT_EQ(curtain->ids().size(), 1u);
  const unsigned long cover = *curtain->ids().begin();
  ASSERT_TRUE(spinUntil([&] { return intruder.at(320, 20) == ground; }));

  struct Case {
    const char* what;
    std::function<void()> disturb;
  };
  unsigned long overlay = 0;
  const Case cases[] = {
      {"unmapped", [&] { intruder.unmap(cover); }},
      {"moved", [&] { intruder.move(cover, 300, 200); }},
      {"resized", [&] { intruder.resize(cover, 100, 80); }},
      {"moved and resized", [&] { intruder.moveResize(cover, -20, 40, 2000, 2000); }},
      {"an override-redirect window mapped over it", [&] { overlay = intruder.redOverlay(100, 100, 200, 150); }},
      {"that window raising itself again and again",
       [&] {
         for (int i = 0; i < 20; ++i) intruder.raise(overlay);
       }},
  };
  for (const auto& c : cases) {
    c.disturb();
    EXPECT_TRUE(spinUntil([&] { return intruder.whole(cover, 0, 0, width, height); })) << c.what;
    EXPECT_TRUE(spinUntil([&] { return intruder.at(320, 20) == ground && intruder.at(150, 150) == ground; }))
        << c.what << ": " << std::hex << intruder.at(150, 150);
    EXPECT_TRUE(curtain->up()) << c.what;
  }
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(log.count("curtain: a cover was"), 1u);

  // A cover destroyed under Qt cannot be put back: the curtain opens and says
  // it failed.
  intruder.destroy(cover);
  EXPECT_TRUE(spinUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<std::string>{"failed"});
  EXPECT_FALSE(curtain->up());
  EXPECT_TRUE(curtain->ids().empty());
  EXPECT_TRUE(log.contains("for 500 ms; opening the curtain"));
  EXPECT_TRUE(spinUntil([&] { return intruder.at(150, 150) == 0xff0000; }));
}

TEST_F(CoverX11, AWindowThatRaisesItselfWithoutPauseOverTheCoverIsToldAsAFailure) {
  auto& intruder = *this->intruder;
  // Its own connection: it raises from a thread of its own.
  tavrin::test::XIntruder raiser(xvfb->display());
  ASSERT_TRUE(raiser.ok());
  const unsigned long overlay = intruder.redOverlay(100, 100, 200, 150);
  ASSERT_TRUE(spinUntil([&] { return intruder.at(150, 150) == ground; }));

  std::atomic<bool> stop{false};
  std::thread raising([&] {
    while (!stop) {
      raiser.raise(overlay);
      // The other program's own pace, not a wait for this one.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // One look a frame (30 a second) while the cover is up: how often the
  // window shows over it, and how soon the curtain says it failed.
  const auto start = std::chrono::steady_clock::now();
  int looks = 0;
  int shown = 0;
  std::optional<double> toldAfter;
  for (; looks < 90 && !toldAfter; ++looks) {
    tavrin::test::spinFor(1.0 / 30);
    if (!failures.empty()) {
      toldAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    if (intruder.at(150, 150) == 0xff0000) ++shown;
  }
  stop = true;
  raising.join();
  std::cout << "[ measure  ] a window raising itself every 5 ms showed over the cover in " << shown << " of " << looks
            << " looks; the curtain "
            << (toldAfter ? "said it failed after " + std::to_string(int(*toldAfter * 1000)) + " ms"
                          : std::string("never said it failed"))
            << std::endl;
  EXPECT_TRUE(toldAfter);
  EXPECT_EQ(failures, std::vector<std::string>{"failed"});
  EXPECT_TRUE(log.contains("curtain: a cover was covered again and again")) << log.lines().size();
}

TEST_F(CoverX11, TheCompositingOverlayOfAProgramThatIsNoCompositingManagerOpensTheCurtain) {
  auto& intruder = *this->intruder;
  ASSERT_TRUE(spinUntil([&] { return intruder.at(320, 20) == ground; }));

  // A compositing manager holds the overlay to draw every window through
  // it, the cover too: the cover stays.
  tavrin::test::XIntruder manager(xvfb->display());
  ASSERT_TRUE(manager.ok());
  manager.claimCompositing(true);
  manager.paintOverlay();
  tavrin::test::spinFor(2 * CoverGuard::giveUpAfter);
  EXPECT_TRUE(curtain->up());
  EXPECT_TRUE(failures.empty());
  manager.releaseOverlay();
  manager.claimCompositing(false);

  // Another program paints the overlay over everything while none runs.
  const auto start = std::chrono::steady_clock::now();
  intruder.paintOverlay();
  EXPECT_TRUE(spinUntil([&] { return intruder.at(150, 150) == 0xff0000; }));
  ASSERT_TRUE(spinUntil([&] { return !failures.empty(); }));
  const auto toldAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "[ measure  ] an overlay painted over the cover: the curtain said it failed after "
            << int(toldAfter * 1000) << " ms" << std::endl;
  EXPECT_EQ(failures, std::vector<std::string>{"failed"});
  EXPECT_FALSE(curtain->up());
  EXPECT_TRUE(log.contains("curtain: a cover was overlaid by another program"));
  EXPECT_TRUE(log.contains("curtain: a cover stayed overlaid for 500 ms; opening the curtain"));
  intruder.releaseOverlay();
}

}  // namespace qt_cover_windows_x11_test
}  // namespace qel::app
