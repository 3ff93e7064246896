#include "platform/linux/x11_cursor_source.h"

#include <gtest/gtest.h>
// After the test framework, whose names Xlib's macros would replace.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace {

TEST(X11CursorSource, ReadsThePointerAndTheCursorPicture) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(800, 600, &error);
  ASSERT_TRUE(xvfb) << error;
  auto source = X11CursorSource::open(xvfb->display());
  ASSERT_TRUE(source->connected());

  ::Display* other = XOpenDisplay(xvfb->display().c_str());
  ASSERT_TRUE(other);
  const Window root = DefaultRootWindow(other);
  XWarpPointer(other, None, root, 0, 0, 0, 0, 123, 456);
  XSync(other, False);
  EXPECT_EQ(source->pointerLocation(), (ScreenPoint{123, 456}));

  const auto first = source->currentCursor();
  ASSERT_TRUE(first);
  EXPECT_GT(first->width, 0);
  EXPECT_EQ(first->pixels.size(), static_cast<size_t>(first->width) * first->height * 4);
  EXPECT_EQ(source->currentCursor(), first);  // unchanged cursor: the same object

  // Another cursor on the root window gets another id.
  const Cursor hand = XCreateFontCursor(other, XC_hand2);
  XDefineCursor(other, root, hand);
  XSync(other, False);
  EXPECT_TRUE(tavrin::test::waitUntil([&] {
    auto now = source->currentCursor();
    return now && now->id != first->id;
  }));
  XFreeCursor(other, hand);
  XCloseDisplay(other);
}

TEST(X11CursorSource, AnswersNothingWithoutADisplay) {
  auto source = X11CursorSource::open(":99999");
  EXPECT_FALSE(source->connected());
  EXPECT_FALSE(source->currentCursor());
  EXPECT_FALSE(source->pointerLocation());
}

}  // namespace
}  // namespace platform::linux
