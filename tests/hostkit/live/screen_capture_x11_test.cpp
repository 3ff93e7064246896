// Several X11 monitors streamed as one picture: the real X11 capture, the
// real H.264 encoder, and libavcodec decoding what the device would receive.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>

#include "core/asio_queue.h"
#include "core/video_frame.h"
#include "hostkit/stream/screen_capture.h"
#include "platform/fake/audio_converter.h"
#include "platform/fake/cursor_source.h"
#include "platform/linux/x11_capture_backend.h"
#include "platform/linux/x11_display_services.h"
#include "platform/linux/x264_video_encoder.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

extern "C" {
#include <libavutil/frame.h>
}

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace qel {
namespace screen_capture_x11_test {

using tavrin::test::Xvfb;

// The host's screen capture of an Xvfb screen with the real backends (the
// pointer not drawn); nothing when the screen cannot be opened.
std::shared_ptr<ScreenCapture> makeCapture(const Xvfb& xvfb, const std::shared_ptr<tavrin::ThreadPool>& pool,
                                           std::shared_ptr<platform::DisplayServices> displays,
                                           std::shared_ptr<DisplaySelection> selection) {
  auto clock = std::make_shared<tavrin::SystemClock>();
  ScreenCapture::Services s;
  s.captureQueue = tavrin::AsioQueue::make(pool, "tavrin.capture");
  s.audioQueue = tavrin::AsioQueue::make(pool, "tavrin.audio");
  s.main = tavrin::AsioQueue::make(pool, "main");
  s.worker = tavrin::AsioQueue::make(pool, "worker");
  s.clock = clock;
  s.backend = platform::linux::X11CaptureBackend::open(xvfb.display(), s.audioQueue, clock);
  if (!s.backend) return nullptr;
  s.selection = std::move(selection);
  s.displays = std::move(displays);
  s.pipeline = std::make_shared<VideoPipeline>(tavrin::AsioQueue::make(pool, "tavrin.video"), clock,
                                               std::make_shared<platform::linux::X264VideoEncoderFactory>(clock));
  s.cursor = std::make_shared<platform::fake::CursorSource>();
  s.audioConverters = std::make_shared<platform::fake::AudioConverterFactory>();
  auto capture = ScreenCapture::make(std::move(s));
  capture->drawPointer(false);
  return capture;
}

TEST(ScreenCaptureX11, MosaicOfTwoMonitorsDecodesWithBothInPlace) {
  std::string error;
  auto xvfb = Xvfb::start(640, 240, &error);
  ASSERT_TRUE(xvfb) << error;
  ASSERT_TRUE(xvfb->setMonitors({{"LEFT", 0, 0, 320, 240, true}, {"RIGHT", 320, 0, 320, 240, false}}));

  // Light grey on the left monitor, dark grey on the right.
  ::Display* painter = XOpenDisplay(xvfb->display().c_str());
  ASSERT_TRUE(painter);
  GC gc = XCreateGC(painter, DefaultRootWindow(painter), 0, nullptr);
  XSetForeground(painter, gc, 0xd0d0d0);
  XFillRectangle(painter, DefaultRootWindow(painter), gc, 0, 0, 320, 240);
  XSetForeground(painter, gc, 0x505050);
  XFillRectangle(painter, DefaultRootWindow(painter), gc, 320, 0, 320, 240);
  XFreeGC(painter, gc);
  XSync(painter, False);

  auto pool = std::make_shared<tavrin::ThreadPool>(4);
  std::shared_ptr<platform::DisplayServices> displays = platform::linux::X11DisplayServices::open(xvfb->display());
  ASSERT_TRUE(displays);
  auto selection = std::make_shared<DisplaySelection>(displays);
  selection->select(DisplaySelection::all);
  ASSERT_TRUE(selection->showsAll());
  auto capture = makeCapture(*xvfb, pool, displays, selection);
  ASSERT_TRUE(capture);

  std::mutex mutex;
  tavrin::test::H264Decoder decoder;
  int width = 0;
  int height = 0;
  int left = 0;
  int right = 0;
  std::vector<std::string> errors;
  capture->start(
      {640, 2, 30},
      [&](const tavrin::VideoFrame& frame) {
        {
          std::lock_guard lock(mutex);
          if (const AVFrame* picture = decoder.decode(frame.parameterSets, frame.payload)) {
            width = picture->width;
            height = picture->height;
            const auto luma = [&](int x, int y) { return int(picture->data[0][y * picture->linesize[0] + x]); };
            left = luma(width / 4, height / 2);
            right = luma(3 * width / 4, height / 2);
          }
        }
        capture->acknowledge();
      },
      [&](const std::string& word) {
        std::lock_guard lock(mutex);
        errors.push_back(word);
      });

  // Video-range luma of the two greys: about 194 and 84.
  EXPECT_TRUE(tavrin::test::waitUntil([&] {
    std::lock_guard lock(mutex);
    return std::abs(left - 194) <= 6 && std::abs(right - 84) <= 6;
  })) << left
      << " " << right;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 240);
    EXPECT_TRUE(errors.empty());
  }
  capture->stop();
  pool->stop();
  XCloseDisplay(painter);
}

// A window hidden from the stream: made unmapped, named by the hidden
// windows, and mapped only once the refresh is done, as a cover is. No
// decoded frame ever shows it, and what moves beneath it still shows.
TEST(ScreenCaptureX11, AHiddenWindowMappedAfterTheRefreshNeverShowsAndWhatLiesBeneathStillMoves) {
  std::string error;
  auto xvfb = Xvfb::start(320, 240, &error);
  ASSERT_TRUE(xvfb) << error;
  ::Display* painter = XOpenDisplay(xvfb->display().c_str());
  ASSERT_TRUE(painter);
  const ::Window root = DefaultRootWindow(painter);
  const ::Window red = XCreateSimpleWindow(painter, root, 20, 20, 60, 60, 0, 0, 0xff0000);
  XMapWindow(painter, red);
  const ::Window cover = XCreateSimpleWindow(painter, root, 0, 0, 320, 240, 0, 0, 0x808080);
  XSync(painter, False);

  auto pool = std::make_shared<tavrin::ThreadPool>(4);
  std::shared_ptr<platform::DisplayServices> displays = platform::linux::X11DisplayServices::open(xvfb->display());
  ASSERT_TRUE(displays);
  auto capture = makeCapture(*xvfb, pool, displays, std::make_shared<DisplaySelection>(displays));
  ASSERT_TRUE(capture);

  std::mutex mutex;
  tavrin::test::H264Decoder decoder;
  int frames = 0;
  int greyFrames = 0;
  int atFirst = 0;  // luma where the red window starts
  int atLast = 0;   // and where it is moved to
  capture->start(
      {320, 2, 30},
      [&](const tavrin::VideoFrame& frame) {
        {
          std::lock_guard lock(mutex);
          if (const AVFrame* picture = decoder.decode(frame.parameterSets, frame.payload)) {
            const auto luma = [&](int x, int y) { return int(picture->data[0][y * picture->linesize[0] + x]); };
            ++frames;
            atFirst = luma(50, 50);
            atLast = luma(250, 180);
            // Grey (luma about 126) where nothing but the cover is grey.
            if (std::abs(luma(160, 220) - 126) <= 20 || std::abs(atFirst - 126) <= 20) ++greyFrames;
          }
        }
        capture->acknowledge();
      },
      [](const std::string&) {});
  const auto waitFor = [&](const std::function<bool()>& condition) {
    return tavrin::test::waitUntil([&] {
      std::lock_guard lock(mutex);
      return condition();
    });
  };
  // Red in video range: luma about 63.
  ASSERT_TRUE(waitFor([&] { return std::abs(atFirst - 63) <= 8; })) << atFirst;

  capture->setHiddenWindows([cover] { return std::set<uint32_t>{static_cast<uint32_t>(cover)}; });
  std::promise<void> refreshed;
  capture->refreshHiddenWindows([&] { refreshed.set_value(); });
  ASSERT_EQ(refreshed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  XMapRaised(painter, cover);
  XSync(painter, False);
  XMoveWindow(painter, red, 220, 150);
  XSync(painter, False);
  EXPECT_TRUE(waitFor([&] { return std::abs(atLast - 63) <= 8 && std::abs(atFirst - 16) <= 8; }))
      << atFirst << " " << atLast;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(greyFrames, 0) << "of " << frames;
  }
  capture->stop();
  pool->stop();
  XCloseDisplay(painter);
}

}  // namespace screen_capture_x11_test
}  // namespace qel
