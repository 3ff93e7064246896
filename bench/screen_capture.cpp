#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/linux/x11_capture_backend.h"
#include "platform/synthetic_capture.h"
#include "tests/support/xvfb.h"

// After the project's headers: Xlib's "Status" macro would rename theirs.
#include <X11/Xlib.h>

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

// A private 1920x1080 Xvfb screen, a painter connection and one stream of
// its monitor whose pictures are counted as they arrive.
struct CaptureRig {
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  ::Display* painter = nullptr;
  std::shared_ptr<platform::linux::X11CaptureBackend> backend;
  std::shared_ptr<platform::CaptureStream> stream;
  std::mutex mutex;
  std::condition_variable arrived;
  uint64_t pictures = 0;
  int middleLuma = 0;  // of the latest picture

  // False, with the benchmark skipped, when the screen cannot be had.
  bool open(benchmark::State& state) {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(1920, 1080, &error);
    if (!xvfb) {
      state.SkipWithError(("no Xvfb: " + error).c_str());
      return false;
    }
    backend = platform::linux::X11CaptureBackend::open(xvfb->display(), std::make_shared<InlineQueue>(),
                                                       std::make_shared<tavrin::SystemClock>());
    painter = XOpenDisplay(xvfb->display().c_str());
    if (!backend || !painter) {
      state.SkipWithError("the Xvfb display cannot be opened");
      return false;
    }
    return true;
  }

  // Streams the monitor at this output size, leaving out these windows, and
  // waits for the first picture.
  void start(int outputWidth, int outputHeight, std::vector<uint32_t> leftOut = {}) {
    platform::ShareableContent content;
    backend->shareableContent([&](platform::CaptureResult<platform::ShareableContent> r) {
      if (r.ok()) content = *r.value;
    });
    platform::StreamConfiguration c;
    c.width = outputWidth;
    c.height = outputHeight;
    c.minimumFrameInterval = 1.0 / 1000;
    stream = backend->makeStream({content.displays.at(0), std::move(leftOut)}, c, {});
    (void)stream->addScreenOutput(std::make_shared<InlineQueue>(),
                                  [this](platform::CaptureStream&, const platform::ScreenSample& sample) {
                                    std::lock_guard lock(mutex);
                                    const auto& p = *sample.picture;
                                    middleLuma = p.data(0)[p.height() / 2 * p.stride(0) + p.width() / 2];
                                    ++pictures;
                                    arrived.notify_all();
                                  });
    stream->start({});
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return pictures > 0; });
  }

  uint64_t count() {
    std::lock_guard lock(mutex);
    return pictures;
  }
  void waitBeyond(uint64_t before) {
    std::unique_lock lock(mutex);
    arrived.wait(lock, [&] { return pictures > before; });
  }

  ~CaptureRig() {
    if (stream) stream->stop({});
    if (painter) XCloseDisplay(painter);
  }
};

// One picture of the X11 stream per iteration: a change is painted, then the
// benchmark waits for the grab thread to deliver it (grab, BGRA to NV12 and
// hand-off). Both sizes of the device's usual longest edges.
void BM_X11GrabAndConvert(benchmark::State& state) {
  const int outputWidth = static_cast<int>(state.range(0));
  CaptureRig rig;
  if (!rig.open(state)) return;
  rig.start(outputWidth, outputWidth * 9 / 16);
  GC gc = XCreateGC(rig.painter, DefaultRootWindow(rig.painter), 0, nullptr);
  unsigned long colour = 0;
  for (auto _ : state) {
    const uint64_t before = rig.count();
    colour = (colour + 0x010203) & 0xffffff;
    XSetForeground(rig.painter, gc, colour);
    XFillRectangle(rig.painter, DefaultRootWindow(rig.painter), gc, 0, 0, 1920, 1080);
    XSync(rig.painter, False);
    rig.waitBeyond(before);
  }
  state.SetItemsProcessed(state.iterations());
  XFreeGC(rig.painter, gc);
}
BENCHMARK(BM_X11GrabAndConvert)->Arg(1920)->Arg(1280)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same at 1920x1080 with a cover over the whole screen left out of the
// picture: ten windows beneath it (a full-screen one and nine of 600x400,
// overlapping) are composed for every picture. Each iteration draws on one
// of the windows in turn.
void BM_X11ComposedGrab(benchmark::State& state) {
  CaptureRig rig;
  if (!rig.open(state)) return;
  ::Display* d = rig.painter;
  const ::Window root = DefaultRootWindow(d);
  std::vector<::Window> windows;
  for (int i = 0; i < 10; ++i) {
    const bool whole = i == 0;
    const ::Window w =
        XCreateSimpleWindow(d, root, whole ? 0 : 60 + (i % 3) * 560, whole ? 0 : 40 + (i / 3) * 300, whole ? 1920 : 600,
                            whole ? 1080 : 400, 0, 0, 0x202020UL * static_cast<unsigned>(i + 1));
    XMapWindow(d, w);
    windows.push_back(w);
  }
  const ::Window cover = XCreateSimpleWindow(d, root, 0, 0, 1920, 1080, 0, 0, 0x121316);
  XMapWindow(d, cover);
  XSync(d, False);
  rig.start(1920, 1080, {static_cast<uint32_t>(cover)});
  // The middle window (0xa0a0a0), not the cover, or nothing is measured.
  const int middle = [&] {
    std::lock_guard lock(rig.mutex);
    return rig.middleLuma;
  }();
  if (std::abs(middle - 153) > 8) {
    state.SkipWithError(("the cover is in the picture: luma " + std::to_string(middle)).c_str());
    return;
  }
  GC gc = XCreateGC(d, root, 0, nullptr);
  unsigned long colour = 0;
  size_t next = 0;
  for (auto _ : state) {
    const uint64_t before = rig.count();
    colour = (colour + 0x010203) & 0xffffff;
    XSetForeground(d, gc, colour);
    XFillRectangle(d, windows[next], gc, 0, 0, 200, 200);
    next = (next + 1) % windows.size();
    XSync(d, False);
    rig.waitBeyond(before);
  }
  state.SetItemsProcessed(state.iterations());
  XFreeGC(d, gc);
}
BENCHMARK(BM_X11ComposedGrab)->UseRealTime()->Unit(benchmark::kMillisecond);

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
