#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <X11/Xlib.h>

#include "core/clock.h"
#include "platform/linux/x11_capture_backend.h"
#include "platform/synthetic_capture.h"
#include "tests/support/xvfb.h"

namespace {

// Runs posted work at once, on the posting thread: the grab thread hands its
// picture straight to the waiting benchmark.
class InlineQueue final : public tavrin::Queue {
 public:
  void post(Work work) override { work(); }
  tavrin::TaskHandle postAfter(double, Work) override { return {}; }
  tavrin::TaskHandle every(double, Work) override { return {}; }
  const std::string& label() const override { return label_; }
  bool isCurrent() const override { return false; }

 private:
  std::string label_ = "inline";
};

// One picture of the X11 stream per iteration: a change is painted, then the
// benchmark waits for the grab thread to deliver it (grab, BGRA to NV12 and
// hand-off). Both sizes of the device's usual longest edges.
void BM_X11GrabAndConvert(benchmark::State& state) {
  const int outputWidth = static_cast<int>(state.range(0));
  const int outputHeight = outputWidth * 9 / 16;
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1920, 1080, &error);
  if (!xvfb) {
    state.SkipWithError(("no Xvfb: " + error).c_str());
    return;
  }
  auto queue = std::make_shared<InlineQueue>();
  auto backend =
      platform::linux::X11CaptureBackend::open(xvfb->display(), queue, std::make_shared<tavrin::SystemClock>());
  ::Display* painter = XOpenDisplay(xvfb->display().c_str());
  if (!backend || !painter) {
    state.SkipWithError("the Xvfb display cannot be opened");
    return;
  }
  platform::ShareableContent content;
  backend->shareableContent([&](platform::CaptureResult<platform::ShareableContent> r) {
    if (r.ok()) content = *r.value;
  });
  platform::StreamConfiguration c;
  c.width = outputWidth;
  c.height = outputHeight;
  c.minimumFrameInterval = 1.0 / 1000;
  auto stream = backend->makeStream({content.displays.at(0), {}}, c, {});
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t pictures = 0;
  (void)stream->addScreenOutput(queue, [&](platform::CaptureStream&, const platform::ScreenSample&) {
    std::lock_guard lock(mutex);
    ++pictures;
    arrived.notify_all();
  });
  stream->start({});
  {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return pictures > 0; });
  }
  GC gc = XCreateGC(painter, DefaultRootWindow(painter), 0, nullptr);
  unsigned long colour = 0;
  for (auto _ : state) {
    uint64_t before = 0;
    {
      std::lock_guard lock(mutex);
      before = pictures;
    }
    colour = (colour + 0x010203) & 0xffffff;
    XSetForeground(painter, gc, colour);
    XFillRectangle(painter, DefaultRootWindow(painter), gc, 0, 0, 1920, 1080);
    XSync(painter, False);
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return pictures > before; });
  }
  state.SetItemsProcessed(state.iterations());
  stream->stop({});
  XFreeGC(painter, gc);
  XCloseDisplay(painter);
}
BENCHMARK(BM_X11GrabAndConvert)->Arg(1920)->Arg(1280)->UseRealTime()->Unit(benchmark::kMillisecond);

// The synthetic screen's cost of one 1920x1080 frame: a pooled picture and
// the moving test drawing.
void BM_SyntheticFrame(benchmark::State& state) {
  auto pool = platform::PicturePool::make(1920, 1080);
  uint64_t frame = 0;
  for (auto _ : state) {
    auto picture = pool->take();
    platform::drawTestPicture(*picture, frame++);
    benchmark::DoNotOptimize(picture->data(0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyntheticFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
