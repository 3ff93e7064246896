#include "platform/linux/x11_cursor_source.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <memory>

#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace x11_cursor_source_test {

// A private X server, the source on it, and a connection of the test's own
// that moves the pointer and changes the cursor.
class X11CursorSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(800, 600, &error);
    ASSERT_TRUE(xvfb) << error;
    source = X11CursorSource::open(xvfb->display());
    ASSERT_TRUE(source->connected());
    other = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(other);
    root = DefaultRootWindow(other);
  }
  void TearDown() override {
    if (hand) XFreeCursor(other, hand);
    if (other) XCloseDisplay(other);
  }

  // Puts the pointer there directly: the server announces no motion.
  void warp(int x, int y) {
    XWarpPointer(other, None, root, 0, 0, 0, 0, x, y);
    XSync(other, False);
  }
  // Shows another cursor on the root window; true once the source reports
  // a cursor other than `before`.
  bool showAnotherCursor(const CursorImage& before) {
    hand = XCreateFontCursor(other, XC_hand2);
    XDefineCursor(other, root, hand);
    XSync(other, False);
    return tavrin::test::waitUntil([&] {
      auto now = source->currentCursor();
      return now && now->id != before.id;
    });
  }

  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::shared_ptr<X11CursorSource> source;
  ::Display* other = nullptr;
  Window root = 0;
  Cursor hand = 0;
};

TEST_F(X11CursorSourceTest, ReadsThePointerAndTheCursorPicture) {
  warp(123, 456);
  EXPECT_EQ(source->pointerLocation(), (ScreenPoint{123, 456}));

  const auto first = source->currentCursor();
  ASSERT_TRUE(first);
  EXPECT_GT(first->width, 0);
  EXPECT_EQ(first->pixels.size(), static_cast<size_t>(first->width) * first->height * 4);
  EXPECT_EQ(source->currentCursor(), first);  // unchanged cursor: the same object

  // Another cursor on the root window gets another id.
  EXPECT_TRUE(showAnotherCursor(*first));
}

TEST_F(X11CursorSourceTest, WhileFollowedAnswersFromTheServersNoticesAndMissesNoChange) {
  warp(10, 10);
  auto following = source->followChanges();
  ASSERT_TRUE(following);
  EXPECT_EQ(source->pointerLocation(), (ScreenPoint{10, 10}));
  const auto cursor = source->currentCursor();
  ASSERT_TRUE(cursor);

  // Nothing changes: the answers come from what was read before, with a
  // round trip at most every askAtLeastEvery for each of the two.
  const int64_t asked = source->serverAsks();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(source->pointerLocation(), (ScreenPoint{10, 10}));
    EXPECT_EQ(source->currentCursor(), cursor);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LE(source->serverAsks() - asked, 2 * (1 + static_cast<int64_t>(elapsed / X11CursorSource::askAtLeastEvery)));

  // Motion as the input injector makes it, a warp (which sends no motion
  // notice) and another cursor are all seen.
  XTestFakeMotionEvent(other, -1, 200, 300, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return source->pointerLocation() == ScreenPoint{200, 300}; }));
  warp(400, 100);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return source->pointerLocation() == ScreenPoint{400, 100}; }));
  EXPECT_TRUE(showAnotherCursor(*cursor));

  // Once the last following is dropped, every answer asks the server.
  following.reset();
  warp(50, 60);
  EXPECT_EQ(source->pointerLocation(), (ScreenPoint{50, 60}));
}

TEST(X11CursorSource, AnswersNothingWithoutADisplay) {
  auto source = X11CursorSource::open(":99999");
  EXPECT_FALSE(source->connected());
  EXPECT_FALSE(source->currentCursor());
  EXPECT_FALSE(source->pointerLocation());
  EXPECT_FALSE(source->followChanges());
}

}  // namespace x11_cursor_source_test
}  // namespace platform::linux
