#include "platform/linux/x11_capture_backend.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/manual_queue.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace {

using tavrin::test::waitUntil;
using tavrin::test::Xvfb;

struct Seen {
  int width = 0;
  int height = 0;
  uint8_t y = 0;
  uint8_t cb = 0;
  uint8_t cr = 0;
};

// Captures one monitor of a private Xvfb screen; pictures are sampled in
// their middle as they arrive.
class X11CaptureBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = Xvfb::start(640, 480, &error);
    ASSERT_TRUE(xvfb) << error;
    ASSERT_TRUE(xvfb->setMonitors({{"LEFT", 0, 0, 320, 480, true}, {"RIGHT", 320, 0, 320, 480, false}}));
    backend = X11CaptureBackend::open(xvfb->display(), timers, std::make_shared<tavrin::SystemClock>());
    ASSERT_TRUE(backend);
    painter = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(painter);
  }
  void TearDown() override {
    if (stream) stream->stop({});
    if (painter) XCloseDisplay(painter);
  }

  ShareableContent content() {
    std::optional<ShareableContent> result;
    backend->shareableContent([&](CaptureResult<ShareableContent> r) {
      ASSERT_TRUE(r.ok()) << r.error.description;
      result = r.value;
    });
    return result.value_or(ShareableContent{});
  }

  // Fills a rectangle of the root window with an RGB colour.
  void paint(int x, int y, int width, int height, unsigned long rgb) {
    GC gc = XCreateGC(painter, DefaultRootWindow(painter), 0, nullptr);
    XSetForeground(painter, gc, rgb);
    XFillRectangle(painter, DefaultRootWindow(painter), gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
    XFreeGC(painter, gc);
    XSync(painter, False);
  }

  void startStream(const ShareableDisplay& display, int width, int height) {
    StreamConfiguration c;
    c.width = width;
    c.height = height;
    c.minimumFrameInterval = 1.0 / 60;
    stream = backend->makeStream({display, {}}, c, [this](CaptureStream&, const CaptureError&) { stopped = true; });
    ASSERT_FALSE(stream->addScreenOutput(outputs, [this](CaptureStream&, const ScreenSample& sample) {
      ASSERT_TRUE(sample.picture);
      EXPECT_EQ(sample.status, int64_t(FrameStatus::complete));
      const auto& p = *sample.picture;
      const int x = p.width() / 2 & ~1;
      const int y = p.height() / 2 & ~1;
      std::lock_guard lock(mutex);
      seen.push_back({p.width(), p.height(), p.data(0)[y * p.stride(0) + x], p.data(1)[y / 2 * p.stride(1) + x],
                      p.data(1)[y / 2 * p.stride(1) + x + 1]});
    }));
    std::optional<CaptureError> startError{CaptureError{}};
    stream->start([&](std::optional<CaptureError> e) { startError = e; });
    ASSERT_FALSE(startError) << startError->description;
  }

  // Runs the output queue until `condition` holds over what was seen.
  bool waitFor(const std::function<bool(const std::vector<Seen>&)>& condition) {
    return waitUntil([&] {
      outputs->runDue();
      std::lock_guard lock(mutex);
      return condition(seen);
    });
  }
  size_t count() {
    outputs->runDue();
    std::lock_guard lock(mutex);
    return seen.size();
  }

  std::unique_ptr<Xvfb> xvfb;
  std::shared_ptr<tavrin::ManualQueue> timers = tavrin::ManualQueue::make("timers");
  std::shared_ptr<tavrin::ManualQueue> outputs = tavrin::ManualQueue::make("outputs");
  std::shared_ptr<X11CaptureBackend> backend;
  std::shared_ptr<CaptureStream> stream;
  ::Display* painter = nullptr;
  std::mutex mutex;
  std::vector<Seen> seen;
  std::atomic<bool> stopped{false};
};

bool near(int value, int expected) { return std::abs(value - expected) <= 3; }

TEST_F(X11CaptureBackendTest, ListsEachMonitorAsADisplay) {
  const auto c = content();
  ASSERT_EQ(c.displays.size(), 2u);
  EXPECT_EQ(c.displays[0].frame, (tavrin::Rect{0, 0, 320, 480}));
  EXPECT_EQ(c.displays[1].frame, (tavrin::Rect{320, 0, 320, 480}));
  EXPECT_EQ(c.displays[1].width, 320);
  EXPECT_NE(c.displays[0].id, c.displays[1].id);
  const auto info = backend->contentInfo({c.displays[1], {}});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value->contentRect.width, 320);
  EXPECT_EQ(info.value->pointPixelScale, 1);
}

TEST_F(X11CaptureBackendTest, DeliversBt709PicturesOfTheOutputSizeOnlyWhenItsMonitorChanges) {
  paint(0, 0, 640, 480, 0xffffff);
  const auto c = content();
  ASSERT_EQ(c.displays.size(), 2u);
  startStream(c.displays[0], 160, 240);  // scaled down by two
  ASSERT_TRUE(waitFor([](auto& s) { return !s.empty(); }));
  {
    std::lock_guard lock(mutex);
    const Seen first = seen.front();
    EXPECT_EQ(first.width, 160);
    EXPECT_EQ(first.height, 240);
    // White in video range.
    EXPECT_TRUE(near(first.y, 235)) << int(first.y);
    EXPECT_TRUE(near(first.cb, 128)) << int(first.cb);
    EXPECT_TRUE(near(first.cr, 128)) << int(first.cr);
  }

  // Drawing on the other monitor changes nothing here; drawing red on this
  // one gives exactly one new picture, with BT.709 red.
  const size_t before = count();
  paint(320, 0, 320, 480, 0x0000ff);
  paint(0, 0, 320, 480, 0xff0000);
  ASSERT_TRUE(waitFor([](auto& s) { return s.back().cr > 200; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), before + 1);
    const Seen red = seen.back();
    EXPECT_TRUE(near(red.y, 63)) << int(red.y);
    EXPECT_TRUE(near(red.cb, 102)) << int(red.cb);
    EXPECT_TRUE(near(red.cr, 240)) << int(red.cr);
  }

  // A new size in place: the next picture comes at that size.
  StreamConfiguration smaller;
  smaller.width = 80;
  smaller.height = 120;
  smaller.minimumFrameInterval = 1.0 / 60;
  std::optional<CaptureError> updateError{CaptureError{}};
  stream->updateConfiguration(smaller, [&](std::optional<CaptureError> e) { updateError = e; });
  EXPECT_FALSE(updateError);
  ASSERT_TRUE(waitFor([](auto& s) { return s.back().width == 80; }));
  EXPECT_EQ(seen.back().height, 120);

  std::optional<CaptureError> stopError{CaptureError{}};
  stream->stop([&](std::optional<CaptureError> e) { stopError = e; });
  EXPECT_FALSE(stopError);
  EXPECT_FALSE(stopped);
}

TEST_F(X11CaptureBackendTest, AtTheMonitorsOwnSizeAChangedPartIsReadAnewAndTheRestStaysAsItWas) {
  paint(0, 0, 640, 480, 0xffffff);
  const auto c = content();
  ASSERT_EQ(c.displays.size(), 2u);
  std::mutex pictureMutex;
  PicturePtr latest;
  StreamConfiguration configuration;
  configuration.width = 320;
  configuration.height = 480;
  configuration.minimumFrameInterval = 1.0 / 60;
  stream = backend->makeStream({c.displays[0], {}}, configuration, [](CaptureStream&, const CaptureError&) {});
  ASSERT_FALSE(stream->addScreenOutput(outputs, [&](CaptureStream&, const ScreenSample& sample) {
    std::lock_guard lock(pictureMutex);
    latest = sample.picture;
  }));
  stream->start({});
  const auto picture = [&] {
    outputs->runDue();
    std::lock_guard lock(pictureMutex);
    return latest;
  };
  const auto luma = [](const Picture& p, int x, int y) { return int(p.data(0)[y * p.stride(0) + x]); };
  const auto cr = [](const Picture& p, int x, int y) { return int(p.data(1)[y / 2 * p.stride(1) + (x & ~1) + 1]); };
  ASSERT_TRUE(waitUntil([&] { return picture() != nullptr; }));
  EXPECT_EQ(luma(*picture(), 100, 100), 235);

  // Red, then blue beside it: each picture has both parts as drawn so far
  // and white everywhere else, exact to the level.
  paint(11, 21, 31, 41, 0xff0000);
  ASSERT_TRUE(waitUntil([&] { return luma(*picture(), 20, 30) == 63; }));
  paint(201, 301, 9, 9, 0x0000ff);
  ASSERT_TRUE(waitUntil([&] { return luma(*picture(), 205, 305) == 32; }));
  const auto last = picture();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool red = x >= 11 && x < 42 && y >= 21 && y < 62;
      const bool blue = x >= 201 && x < 210 && y >= 301 && y < 310;
      ASSERT_EQ(luma(*last, x, y), red ? 63 : blue ? 32 : 235) << x << "," << y;
      if (x % 2 == 1 || y % 2 == 1) continue;
      // A chroma block on the edge of a part mixes both colours.
      const bool redBlock = x >= 10 && x < 42 && y >= 20 && y < 62;
      const bool blueBlock = x >= 200 && x < 210 && y >= 300 && y < 310;
      if (!redBlock && !blueBlock) {
        ASSERT_EQ(cr(*last, x, y), 128) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(cr(*last, 20, 30), 240);
  EXPECT_FALSE(stopped);
}

TEST_F(X11CaptureBackendTest, ANewFilterMovesTheGrabToAnotherMonitorInPlace) {
  paint(0, 0, 320, 480, 0xffffff);
  paint(320, 0, 320, 480, 0x000000);
  const auto c = content();
  ASSERT_EQ(c.displays.size(), 2u);
  startStream(c.displays[0], 160, 240);
  ASSERT_TRUE(waitFor([](auto& s) { return !s.empty() && near(s.back().y, 235); }));
  std::optional<CaptureError> updateError{CaptureError{}};
  stream->updateFilter({c.displays[1], {}}, [&](std::optional<CaptureError> e) { updateError = e; });
  EXPECT_FALSE(updateError);
  // The same stream now shows the black monitor, at once and unchanged in size.
  ASSERT_TRUE(waitFor([](auto& s) { return near(s.back().y, 16) && s.back().width == 160; }));
  EXPECT_FALSE(stopped);
}

TEST_F(X11CaptureBackendTest, AStreamStopsWhenItsMonitorIsRemoved) {
  const auto c = content();
  ASSERT_EQ(c.displays.size(), 2u);
  startStream(c.displays[1], 160, 240);
  ASSERT_TRUE(waitFor([](auto& s) { return !s.empty(); }));
  // Another monitor changing leaves the stream alone.
  ASSERT_TRUE(xvfb->setMonitors({{"LEFT", 0, 0, 300, 480, true}, {"RIGHT", 320, 0, 320, 480, false}}));
  const size_t before = count();
  paint(320, 0, 320, 480, 0x00ff00);
  ASSERT_TRUE(waitFor([&](auto& s) { return s.size() > before; }));
  EXPECT_FALSE(stopped);
  // Its own monitor going away stops it by itself.
  ASSERT_TRUE(xvfb->setMonitors({{"LEFT", 0, 0, 640, 480, true}}));
  EXPECT_TRUE(waitUntil([&] { return stopped.load(); }));
}

TEST_F(X11CaptureBackendTest, UnreachableDisplayGivesNoBackend) {
  EXPECT_EQ(X11CaptureBackend::open("/nonexistent/socket:0", timers, std::make_shared<tavrin::SystemClock>()), nullptr);
}

}  // namespace
}  // namespace platform::linux
