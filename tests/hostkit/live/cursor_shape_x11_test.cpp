#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "hostkit/stream/cursor_shape.h"
#include "hostkit/stream/cursor_shape_watcher.h"
#include "platform/linux/x11_cursor_source.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace cursor_shape_x11_test {

using tavrin::test::Xvfb;

class CursorShapeX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = Xvfb::start(800, 600, &error);
    ASSERT_TRUE(xvfb) << error;
    source = platform::linux::X11CursorSource::open(xvfb->display());
    ASSERT_TRUE(source->connected());
  }

  std::string currentID() {
    const auto cursor = source->currentCursor();
    if (!cursor) return "no cursor";
    const auto shape = CursorShape::of(*cursor);
    return shape ? shape->id : "no shape";
  }

  std::unique_ptr<Xvfb> xvfb;
  std::shared_ptr<platform::linux::X11CursorSource> source;
};

TEST_F(CursorShapeX11Test, IdentifierIsStableWithinARun) {
  ASSERT_TRUE(xvfb->showCursor(16, 16, 1, 1, 0x5A));
  const std::string arrow = currentID();
  EXPECT_EQ(currentID(), arrow);
  ASSERT_TRUE(xvfb->showCursor(8, 20, 4, 10, 0x3C));
  const std::string text = currentID();
  EXPECT_NE(text, arrow);
  // A new cursor object with the first picture: the same identifier again.
  ASSERT_TRUE(xvfb->showCursor(16, 16, 1, 1, 0x5A));
  EXPECT_EQ(currentID(), arrow);
  // Same picture, another hot spot: another identifier.
  ASSERT_TRUE(xvfb->showCursor(16, 16, 8, 8, 0x5A));
  EXPECT_NE(currentID(), arrow);
}

TEST_F(CursorShapeX11Test, WatcherReportsTheServersCursorChanges) {
  auto main = tavrin::ManualQueue::make("main");
  auto watcher = CursorShapeWatcher::make(source, main);
  std::vector<CursorShape> reported;
  ASSERT_TRUE(xvfb->showCursor(16, 16, 1, 1, 0x5A));
  watcher->start([&](const CursorShape& shape) { reported.push_back(shape); });
  main->runDue();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].width, 16);
  EXPECT_EQ(reported[0].hotX, 1);
  main->advance(0.5);
  EXPECT_EQ(reported.size(), 1u);
  ASSERT_TRUE(xvfb->showCursor(8, 20, 4, 10, 0x3C));
  main->advance(CursorShapeWatcher::interval);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].height, 20);
  ASSERT_TRUE(xvfb->showCursor(16, 16, 1, 1, 0x5A));
  main->advance(CursorShapeWatcher::interval);
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[2], reported[0]);
  watcher->stop();
  main->runDue();
}

}  // namespace cursor_shape_x11_test
}  // namespace qel
