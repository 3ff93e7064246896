#include "platform/linux/x11_capture_backend.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>

#include "core/manual_queue.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace x11_capture_backend_test {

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

  // Gives the running stream a new filter and waits for its answer, which
  // comes from the grab thread.
  std::optional<CaptureError> updateFilter(const ContentFilter& filter) {
    auto answer = std::make_shared<std::promise<std::optional<CaptureError>>>();
    stream->updateFilter(filter, [answer](std::optional<CaptureError> e) { answer->set_value(std::move(e)); });
    auto future = answer->get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return xError("no answer");
    return future.get();
  }
  static CaptureError xError(std::string text) {
    return {CaptureError::captureDomain, CaptureError::failed, std::move(text)};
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

// A start given up on its way: the stop reaches the stream before its start
// does. The start must not grab after all, or the grab would run on, with
// its own X connection, long after everyone let go of the stream.
TEST_F(X11CaptureBackendTest, AStreamStoppedBeforeItStartedNeverGrabs) {
  const auto c = content();
  ASSERT_FALSE(c.displays.empty());
  StreamConfiguration configuration;
  configuration.width = 160;
  configuration.height = 240;
  configuration.minimumFrameInterval = 1.0 / 60;
  auto late = backend->makeStream({c.displays[0], {}}, configuration, [](CaptureStream&, const CaptureError&) {});
  std::optional<CaptureError> stopError{CaptureError{}};
  late->stop([&](std::optional<CaptureError> e) { stopError = e; });
  EXPECT_FALSE(stopError);
  std::optional<CaptureError> startError;
  late->start([&](std::optional<CaptureError> e) { startError = e; });
  EXPECT_TRUE(startError);

  // Once this test lets go, nothing else holds it.
  const std::weak_ptr<CaptureStream> left = late;
  late.reset();
  EXPECT_TRUE(left.expired());
  if (auto running = left.lock()) running->stop({});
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
  EXPECT_FALSE(updateFilter({c.displays[1], {}}));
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

// Streams the left monitor at its own size, leaving windows out, and keeps
// the latest picture; windows are the test's own, made with Xlib.
class X11CaptureLeavingOutTest : public X11CaptureBackendTest {
 protected:
  static constexpr unsigned long red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, grey = 0x808080, yellow = 0xffff00;
  // Video-range luma of those colours.
  static constexpr int redLuma = 63, greenLuma = 173, blueLuma = 32, greyLuma = 126, yellowLuma = 219;

  ::Window window(int x, int y, int width, int height, unsigned long rgb, ::Window parent = 0, int border = 0) {
    const ::Window w =
        XCreateSimpleWindow(painter, parent ? parent : DefaultRootWindow(painter), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), static_cast<unsigned>(border), yellow, rgb);
    XMapWindow(painter, w);
    XSync(painter, False);
    return w;
  }

  void start(std::vector<uint32_t> leftOut) {
    const auto c = content();
    ASSERT_EQ(c.displays.size(), 2u);
    left = c.displays[0];
    StreamConfiguration configuration;
    configuration.width = 320;
    configuration.height = 480;
    configuration.minimumFrameInterval = 1.0 / 60;
    stream = backend->makeStream({left, std::move(leftOut)}, configuration,
                                 [this](CaptureStream&, const CaptureError&) { stopped = true; });
    ASSERT_FALSE(stream->addScreenOutput(outputs, [this](CaptureStream&, const ScreenSample& sample) {
      std::lock_guard lock(mutex);
      latest = sample.picture;
      ++pictures;
    }));
    stream->start({});
  }

  PicturePtr picture() {
    outputs->runDue();
    std::lock_guard lock(mutex);
    return latest;
  }
  int luma(int x, int y) {
    const auto p = picture();
    return p ? int(p->data(0)[y * p->stride(0) + x]) : -1;
  }
  // Whether the picture comes to show these luma levels at these places.
  bool shows(std::vector<std::tuple<int, int, int>> wanted) {
    return waitUntil([&] {
      return std::all_of(wanted.begin(), wanted.end(),
                         [&](const auto& w) { return near(luma(std::get<0>(w), std::get<1>(w)), std::get<2>(w)); });
    });
  }
  // The pixel the local screen shows.
  unsigned long onScreen(int x, int y) {
    XImage* image = XGetImage(painter, DefaultRootWindow(painter), x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }

  ShareableDisplay left;
  PicturePtr latest;
  uint64_t pictures = 0;
};

TEST_F(X11CaptureLeavingOutTest, ACoverLeftOutShowsWhatLiesBeneathAndItsChangesWhileTheScreenStaysCovered) {
  // A blue wallpaper, a red window, above it a green one with a border
  // shaped to its left half, and a grey cover over the whole monitor.
  const Pixmap wallpaper = XCreatePixmap(painter, DefaultRootWindow(painter), 640, 480,
                                         static_cast<unsigned>(DefaultDepth(painter, DefaultScreen(painter))));
  GC gc = XCreateGC(painter, wallpaper, 0, nullptr);
  XSetForeground(painter, gc, blue);
  XFillRectangle(painter, wallpaper, gc, 0, 0, 640, 480);
  XFreeGC(painter, gc);
  XChangeProperty(painter, DefaultRootWindow(painter), XInternAtom(painter, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&wallpaper), 1);
  const ::Window redWindow = window(40, 40, 100, 100, red);
  const ::Window shaped = window(200, 40, 80, 80, green, 0, 3);
  XRectangle half{-3, -3, 43, 86};  // with the left part of the border
  XShapeCombineRectangles(painter, shaped, ShapeBounding, 0, 0, &half, 1, ShapeSet, Unsorted);
  const ::Window cover = window(0, 0, 320, 480, grey);
  start({static_cast<uint32_t>(cover)});

  EXPECT_TRUE(shows({{90, 90, redLuma},
                     {10, 300, blueLuma},
                     {220, 80, greenLuma},     // inside the shape
                     {260, 80, blueLuma},      // outside it: what lies beneath
                     {201, 80, yellowLuma}}))  // its border, shaped too
      << luma(90, 90) << " " << luma(10, 300) << " " << luma(220, 80) << " " << luma(260, 80) << " " << luma(201, 80);
  EXPECT_EQ(onScreen(90, 90), grey);

  // Moved, resized and drawn on while covered: each shows in a new picture.
  XMoveWindow(painter, redWindow, 100, 200);
  XSync(painter, False);
  EXPECT_TRUE(shows({{150, 250, redLuma}, {90, 90, blueLuma}})) << luma(150, 250) << " " << luma(90, 90);
  XResizeWindow(painter, redWindow, 200, 250);
  XSync(painter, False);
  EXPECT_TRUE(shows({{290, 440, redLuma}})) << luma(290, 440);
  GC pen = XCreateGC(painter, redWindow, 0, nullptr);
  XSetForeground(painter, pen, green);
  XFillRectangle(painter, redWindow, pen, 150, 200, 20, 20);
  XFreeGC(painter, pen);
  XSync(painter, False);
  EXPECT_TRUE(shows({{260, 410, greenLuma}, {290, 440, redLuma}})) << luma(260, 410);
  EXPECT_EQ(onScreen(260, 410), grey);
  // Restacked: a yellow window over the red one, then beneath it.
  const ::Window over = window(120, 220, 40, 40, yellow);
  EXPECT_TRUE(shows({{140, 240, yellowLuma}})) << luma(140, 240);
  XLowerWindow(painter, over);
  XSync(painter, False);
  EXPECT_TRUE(shows({{140, 240, redLuma}})) << luma(140, 240);
  EXPECT_FALSE(stopped);
}

TEST_F(X11CaptureLeavingOutTest, AnEmptyFilterGivesThePlainGrabAgain) {
  paint(0, 0, 640, 480, 0xffffff);
  window(40, 40, 100, 100, red);
  const ::Window cover = window(0, 0, 320, 480, grey);
  start({});
  EXPECT_TRUE(shows({{90, 90, greyLuma}}));
  EXPECT_FALSE(updateFilter({left, {static_cast<uint32_t>(cover)}}));
  EXPECT_TRUE(shows({{90, 90, redLuma}}));
  EXPECT_FALSE(updateFilter({left, {}}));
  EXPECT_TRUE(shows({{90, 90, greyLuma}}));
  // Changes on the screen show again.
  GC pen = XCreateGC(painter, cover, 0, nullptr);
  XSetForeground(painter, pen, blue);
  XFillRectangle(painter, cover, pen, 0, 0, 20, 20);
  XFreeGC(painter, pen);
  XSync(painter, False);
  EXPECT_TRUE(shows({{10, 10, blueLuma}}));
}

TEST_F(X11CaptureLeavingOutTest, AWindowInsideAFrameLeavesOutTheFrameThatHoldsItAndDrawingInsideOtherFramesShows) {
  // The red window sits in a frame of its own.
  const ::Window redFrame = window(30, 30, 120, 120, yellow);
  const ::Window redWindow = window(10, 10, 100, 100, red, redFrame);
  // A frame of yellow with the managed window inside, as a window manager
  // makes them.
  const ::Window frame = window(0, 0, 320, 480, yellow);
  const ::Window managed = window(10, 20, 300, 450, grey, frame);
  const long normal[2] = {1, 0};
  const Atom wmState = XInternAtom(painter, "WM_STATE", False);
  XChangeProperty(painter, managed, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(normal), 2);
  XSync(painter, False);
  // Listed for a filter to name, at its place on the screen.
  const auto windows = content().windows;
  const auto listed = std::find_if(windows.begin(), windows.end(),
                                   [&](const ShareableWindow& w) { return w.number == uint32_t(managed); });
  ASSERT_NE(listed, windows.end());
  EXPECT_EQ(listed->frame, (tavrin::Rect{10, 20, 300, 450}));

  start({static_cast<uint32_t>(managed)});
  EXPECT_TRUE(shows({{90, 90, redLuma}, {5, 5, 16}, {35, 35, yellowLuma}}))
      << luma(90, 90) << " " << luma(5, 5) << " " << luma(35, 35);
  // Drawing inside a frame beneath wakes the stream.
  GC pen = XCreateGC(painter, redWindow, 0, nullptr);
  XSetForeground(painter, pen, green);
  XFillRectangle(painter, redWindow, pen, 40, 40, 20, 20);
  XFreeGC(painter, pen);
  XSync(painter, False);
  EXPECT_TRUE(shows({{90, 90, greenLuma}})) << luma(90, 90);
  // Moved into the other frame, it takes the leaving out with it: the
  // yellow frame shows, above the red one, which is left out.
  XReparentWindow(painter, managed, redFrame, 0, 0);
  XSync(painter, False);
  EXPECT_TRUE(shows({{90, 90, yellowLuma}, {5, 5, yellowLuma}})) << luma(90, 90) << " " << luma(5, 5);
  EXPECT_FALSE(stopped);
}

TEST_F(X11CaptureLeavingOutTest, WindowsThatComeAndGoWhileComposedAreSkipped) {
  window(40, 40, 100, 100, red);
  const ::Window cover = window(0, 0, 320, 480, grey);
  start({static_cast<uint32_t>(cover)});
  ASSERT_TRUE(shows({{90, 90, redLuma}}));
  // Each window wakes the stream and is gone at once, often between the
  // listing of the windows and their naming or composing: for twenty
  // pictures.
  int i = 0;
  EXPECT_TRUE(waitUntil([&] {
    const ::Window passing = window(i % 200, 150, 60, 60, green);
    if (++i % 2) XResizeWindow(painter, passing, 70, 70);
    XDestroyWindow(painter, passing);
    XSync(painter, False);
    outputs->runDue();
    std::lock_guard lock(mutex);
    return pictures > 20;
  }));
  window(200, 300, 50, 50, green);
  EXPECT_TRUE(shows({{225, 325, greenLuma}, {90, 90, redLuma}, {100, 180, 16}}));
  EXPECT_FALSE(stopped);
}

TEST_F(X11CaptureBackendTest, UnreachableDisplayGivesNoBackend) {
  EXPECT_EQ(X11CaptureBackend::open("/nonexistent/socket:0", timers, std::make_shared<tavrin::SystemClock>()), nullptr);
}

}  // namespace x11_capture_backend_test
}  // namespace platform::linux
