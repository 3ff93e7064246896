// The whole host streaming a 1920x1080 X screen to an acknowledging device on
// loopback: the host app in this process with the X11 capture and the real
// encoder, and a plain WebSocket device on a thread of its own that
// acknowledges each frame the moment it arrives.
//
//   bench_stream                          Google Benchmark, a private Xvfb, 20 s
//   bench_stream --display=:N [--seconds=S] [--fps=F] [--max-edge=E] [--mbps=M] [--workload=W]
//                [--heap-as-is | --arenas=N --mmap-from=KiB]
//                                         one run on that display, one result line
//   bench_stream --paint --display=:N --seconds=S [--workload=W]
//                                         only the content (for ffmpeg's run)
//
// Workloads: "motion" (the whole screen moves, about 60 changes a second),
// "desktop" (a 900x600 window of text scrolling one line per frame with a
// blinking caret, the rest of the screen still) and "still" (nothing moves).
//
// Figures: frames per second at the device; capture to hand-off to the
// server ("send") and capture to arrival at the device ("arrive"), median and
// 99th percentile; the same for each stage of a frame: reading the screen
// (grab), converting it (convert), waiting for the encoder, encoding, and
// waiting to be handed on; processor time of the host (the process less the
// painter's and the device's threads) per frame and per second; VmRSS every
// 10 s.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "bench/heap_setup.h"
#include "bench/process_time.h"
#include "core/client_message.h"
#include "core/log.h"
#include "core/video_frame.h"
#include "host/host_app.h"
#include "hostkit/host_kit.h"
#include "hostkit/session/token_store.h"
#include "hostkit/stream/screen_capture.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/capture_screen.h"
#include "tests/host/watched_screen.h"
#include "tests/support/loopback_device.h"
#include "tests/support/temp_home.h"
#include "tests/support/xvfb.h"

namespace {

using Steady = std::chrono::steady_clock;

// The device's messages, made before Xlib's macros (ClientMessage, Status)
// come in below.
std::string helloText(const tavrin::ClientHello& hello) {
  return *tavrin::ClientMessage(tavrin::ClientMessage::Hello{hello}).encode();
}
std::string ackText(uint32_t seq) { return *tavrin::ClientMessage(tavrin::ClientMessage::Ack{seq}).encode(); }

}  // namespace

#include <X11/Xlib.h>

namespace {

double uptime() { return std::chrono::duration<double>(Steady::now().time_since_epoch()).count(); }

double threadSeconds(pthread_t thread) {
  clockid_t id;
  timespec t{};
  if (pthread_getcpuclockid(thread, &id) != 0 || clock_gettime(id, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double residentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Median and 99th percentile of one stage, in milliseconds.
struct Spread {
  double median = 0;
  double p99 = 0;
};

Spread spread(const std::vector<double>& values) { return {percentile(values, 0.5), percentile(values, 0.99)}; }

enum class Workload { motion, desktop, still };

std::optional<Workload> workloadNamed(const std::string& name) {
  if (name == "motion") return Workload::motion;
  if (name == "desktop") return Workload::desktop;
  if (name == "still") return Workload::still;
  return std::nullopt;
}

// The content of a workload, painted on the root window about 60 times a
// second. Motion: scrolling colour bands with a box crossing them, as a
// window being dragged over a busy page. Desktop: a white 900x600 window
// whose text scrolls up one line per frame, with a caret blinking twice a
// second after the last line. Still: one picture, painted once.
class Painter {
 public:
  Painter(const std::string& display, Workload workload)
      : display_(XOpenDisplay(display.c_str())), workload_(workload) {}
  ~Painter() {
    stop();
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  pthread_t handle() { return thread_.native_handle(); }

 private:
  static constexpr int windowX = 400, windowY = 200, windowWidth = 900, windowHeight = 600;
  static constexpr int lineHeight = 15;

  void paintBackground(GC gc, int width, int height) {
    // A still desktop: a dark background with a few lighter panels.
    XSetForeground(display_, gc, 0x203040);
    XFillRectangle(display_, root_, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetForeground(display_, gc, 0xd0d0d0);
    XFillRectangle(display_, root_, gc, 0, 0, static_cast<unsigned>(width), 28);
    XSetForeground(display_, gc, 0x8090a0);
    XFillRectangle(display_, root_, gc, 40, 120, 300, 700);
    XSetForeground(display_, gc, 0xffffff);
    XFillRectangle(display_, root_, gc, windowX, windowY, windowWidth, windowHeight);
  }

  void paintMotion(GC gc, unsigned frame, int width, int height) {
    constexpr int bands = 24;
    const int band = width / bands + 1;
    for (int i = 0; i < bands + 1; ++i) {
      XSetForeground(display_, gc, (static_cast<unsigned long>(i) * 0x3f1d27 + frame * 0x010305) & 0xffffff);
      XFillRectangle(display_, root_, gc, static_cast<int>((i * band + frame * 7) % (width + band)) - band, 0,
                     static_cast<unsigned>(band), static_cast<unsigned>(height));
    }
    XSetForeground(display_, gc, 0xffffff);
    XFillRectangle(display_, root_, gc, static_cast<int>(frame * 11 % width), static_cast<int>(frame * 5 % height), 300,
                   200);
  }

  void paintDesktop(GC gc, unsigned frame) {
    constexpr int margin = 8;
    constexpr int textHeight = windowHeight - 2 * margin;
    constexpr int lines = textHeight / lineHeight;
    const int top = windowY + margin;
    const int lastLine = top + (lines - 1) * lineHeight;
    // Scroll the text up one line and write a new last line.
    XCopyArea(display_, root_, root_, gc, windowX, top + lineHeight, windowWidth, (lines - 1) * lineHeight, windowX,
              top);
    XSetForeground(display_, gc, 0xffffff);
    XFillRectangle(display_, root_, gc, windowX, lastLine, windowWidth, lineHeight);
    char text[128];
    const int length = std::snprintf(text, sizeof text,
                                     "%06u  void Session::pump(int frame) { return encode(frame * %u + %u); }  // line",
                                     frame, frame % 97, frame % 13);
    XSetForeground(display_, gc, 0x101010);
    XDrawString(display_, root_, gc, windowX + margin, lastLine + lineHeight - 3, text, length);
    // The caret after the last line: on for 30 frames, off for 30.
    const int caretX = windowX + margin + length * 6 + 2;
    XSetForeground(display_, gc, frame / 30 % 2 == 0 ? 0x000000 : 0xffffff);
    XFillRectangle(display_, root_, gc, caretX, lastLine + 1, 2, lineHeight - 2);
  }

  void run() {
    root_ = DefaultRootWindow(display_);
    GC gc = XCreateGC(display_, root_, 0, nullptr);
    XSetGraphicsExposures(display_, gc, False);
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    if (workload_ != Workload::motion) paintBackground(gc, width, height);
    XSync(display_, False);
    auto next = Steady::now();
    for (unsigned frame = 0; running_; ++frame) {
      if (workload_ == Workload::motion) paintMotion(gc, frame, width, height);
      if (workload_ == Workload::desktop) paintDesktop(gc, frame);
      XSync(display_, False);
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display_, gc);
  }

  ::Display* display_;
  const Workload workload_;
  ::Window root_ = 0;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// When each stage of one picture's way ended, in seconds of uptime, and how
// long the source took to read and convert it.
struct Stages {
  double captured = 0;
  double grab = 0;
  double convert = 0;
  double encodeStart = 0;
  double encodeEnd = 0;
};

// The encoder as the host has it, noting the stages of the picture whose
// frame comes next: the pipeline encodes one picture at a time and hands its
// frame on right after the completion.
class TimedEncoders final : public platform::VideoEncoderFactory {
 public:
  struct Slot {
    std::mutex mutex;
    Stages last;
  };

  explicit TimedEncoders(std::shared_ptr<platform::VideoEncoderFactory> inner) : inner_(std::move(inner)) {}
  // Shared with the encoders: a completion may come after its encoder went.
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();

  Stages last() {
    std::lock_guard lock(slot->mutex);
    return slot->last;
  }

  std::shared_ptr<platform::VideoEncoder> make(const platform::EncoderSettings& settings) override {
    auto encoder = inner_->make(settings);
    if (!encoder) return nullptr;
    return std::make_shared<Timed>(std::move(encoder), slot);
  }

 private:
  class Timed final : public platform::VideoEncoder {
   public:
    Timed(std::shared_ptr<platform::VideoEncoder> inner, std::shared_ptr<Slot> slot)
        : inner_(std::move(inner)), slot_(std::move(slot)) {}
    void encode(platform::PicturePtr picture, bool forceKey, platform::EncodeCompletion completion) override {
      Stages stages{picture->timestamp, picture->grabSeconds, picture->convertSeconds, uptime(), 0};
      inner_->encode(
          std::move(picture), forceKey,
          [slot = slot_, stages, completion = std::move(completion)](platform::EncodeOutcome outcome) mutable {
            stages.encodeEnd = uptime();
            {
              std::lock_guard lock(slot->mutex);
              slot->last = stages;
            }
            completion(std::move(outcome));
          });
    }
    void invalidate() override { inner_->invalidate(); }
    int width() const override { return inner_->width(); }
    int height() const override { return inner_->height(); }

   private:
    std::shared_ptr<platform::VideoEncoder> inner_;
    std::shared_ptr<Slot> slot_;
  };
  std::shared_ptr<platform::VideoEncoderFactory> inner_;
};

struct Options {
  double seconds = 20;
  double warmUp = 3;
  int fps = 60;
  int maxEdge = 1920;
  double mbps = 15;
  Workload workload = Workload::motion;
};

struct Result {
  bool ok = false;
  std::string error;
  double seconds = 0;
  int64_t frames = 0;
  double fps = 0;
  double sendMedianMs = 0, sendP99Ms = 0;
  double arriveMedianMs = 0, arriveP99Ms = 0;
  double cpuMsPerFrame = 0;
  double processCpuMsPerFrame = 0;
  double cpuMsPerSecond = 0;
  Spread grab, convert, waitEncoder, encode, waitSend;
  std::vector<std::pair<double, double>> rss;  // seconds since start, MB
  int width = 0, height = 0;
};

// Room for one record per frame of a run, made resident before the run, so
// that the resident-memory samples show the host and not this benchmark's
// own notes of each frame.
template <typename Record>
void preallocate(std::vector<Record>& records, const Options& options) {
  const auto frames = static_cast<size_t>((options.warmUp + options.seconds + 10) * options.fps * 1.25);
  records.resize(frames);
  records.clear();
}

// The device: a hello asking for the options' stream, then an acknowledgement
// for every video frame, noting when each arrived.
class AcknowledgingDevice {
 public:
  AcknowledgingDevice(uint16_t port, std::string token, const Options& options) {
    preallocate(arrivals_, options);
    connected_ = device_.connect("127.0.0.1", port);
    if (!connected_) return;
    timeval limit{2, 0};
    setsockopt(device_.ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    tavrin::ClientHello hello;
    hello.token = std::move(token);
    hello.config = {options.maxEdge, options.mbps, options.fps};
    device_.sendText(helloText(hello));
    thread_ = std::thread([this] { run(); });
  }
  ~AcknowledgingDevice() {
    if (thread_.joinable()) thread_.join();
  }
  bool connected() const { return connected_; }
  pthread_t handle() { return thread_.native_handle(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  // When each frame arrived, by its number; once the device has stopped.
  std::unordered_map<uint32_t, double> arrivals() {
    std::lock_guard lock(mutex_);
    std::unordered_map<uint32_t, double> result;
    for (const auto& [seq, at] : arrivals_) result[seq] = at;
    return result;
  }
  // The size of the last frame; read once the device has stopped.
  int width = 0, height = 0;

 private:
  void run() {
    boost::beast::flat_buffer buffer;
    for (;;) {
      buffer.clear();
      boost::beast::error_code ec;
      device_.ws.read(buffer, ec);
      if (ec) return;
      const double at = uptime();
      if (!device_.ws.got_binary()) continue;
      const auto* data = static_cast<const uint8_t*>(buffer.data().data());
      // Only the fixed head of the frame: tag, seq, width, height.
      if (buffer.size() < 9 || data[0] != tavrin::VideoFrame::tag) continue;
      const uint32_t seq = data[1] | (data[2] << 8) | (data[3] << 16) | (uint32_t(data[4]) << 24);
      device_.sendText(ackText(seq));
      std::lock_guard lock(mutex_);
      arrivals_.emplace_back(seq, at);
      width = data[5] | (data[6] << 8);
      height = data[7] | (data[8] << 8);
    }
  }

  tavrin::test::Device device_;
  bool connected_ = false;
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, double>> arrivals_;
  std::thread thread_;
};

Result streamOnce(const std::string& display, const Options& options, bool printRss) {
  Result result;
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::linux::Environment>(home.paths(), display);
  auto encoders = std::make_shared<TimedEncoders>(environment->videoEncoders());

  struct Sent {
    uint32_t seq;
    Stages stages;
    double handedOn;
  };
  std::mutex sentMutex;
  std::vector<Sent> sent;
  preallocate(sent, options);

  qel::app::HostApp::Setup setup{{0, true}, environment, {}, 4};
  setup.makeScreen = [&](const qel::HostKit::Parts& parts) {
    auto screen = std::make_shared<qel::app::test::WatchedScreen>(qel::app::test::captureScreen(parts, encoders));
    screen->onFrame = [&](const tavrin::VideoFrame& frame) {
      const double now = uptime();
      const Stages stages = encoders->last();
      std::lock_guard lock(sentMutex);
      sent.push_back({frame.seq, stages, now});
    };
    return screen;
  };
  Painter painter(display, options.workload);
  if (!painter.ok()) {
    result.error = "the display " + display + " cannot be opened";
    return result;
  }
  painter.start();

  qel::app::HostApp app(std::move(setup));
  std::promise<std::string> link;
  app.start([&link](const std::string& text) { link.set_value(text); });
  auto announced = link.get_future();
  if (announced.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    result.error = "the host announced no link";
    return result;
  }
  const std::string text = announced.get();
  const auto port = static_cast<uint16_t>(std::stoi(text.substr(std::strlen("corvane://127.0.0.1:"))));
  qel::TokenStore tokens(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));

  const double begun = uptime();
  AcknowledgingDevice device(port, tokens.token().value_or(""), options);
  if (!device.connected()) {
    result.error = "the device could not connect";
    return result;
  }
  auto sample = [&](double at) {
    result.rss.emplace_back(at - begun, residentMegabytes());
    if (printRss) std::printf("rss %5.0f s %7.1f MB\n", at - begun, result.rss.back().second), std::fflush(stdout);
  };
  auto cpuOfOthers = [&] { return threadSeconds(painter.handle()) + threadSeconds(device.handle()); };

  std::this_thread::sleep_for(std::chrono::duration<double>(options.warmUp));
  const double windowStart = uptime();
  const double processStart = tavrin::bench::processSeconds();
  const double othersStart = cpuOfOthers();
  size_t sentBefore = 0;
  {
    std::lock_guard lock(sentMutex);
    sentBefore = sent.size();
  }
  sample(windowStart);
  double nextSample = windowStart + 10;
  const double windowEnd = windowStart + options.seconds;
  while (uptime() < windowEnd) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(nextSample, windowEnd) - uptime()));
    if (uptime() >= nextSample) {
      sample(nextSample);
      nextSample += 10;
    }
  }
  const double windowSeconds = uptime() - windowStart;
  const double processCpu = tavrin::bench::processSeconds() - processStart;
  const double othersCpu = cpuOfOthers() - othersStart;
  sample(uptime());
  std::vector<Sent> window;
  {
    std::lock_guard lock(sentMutex);
    window.assign(sent.begin() + static_cast<ptrdiff_t>(sentBefore), sent.end());
  }
  app.stop();
  painter.stop();
  device.join();

  std::vector<double> toSend, toArrive, grab, convert, waitEncoder, encode, waitSend;
  int64_t arrived = 0;
  auto arrivals = device.arrivals();
  for (const auto& s : window) {
    const bool found = arrivals.count(s.seq) != 0;
    arrived += found ? 1 : 0;
    if (s.stages.captured <= 0) continue;
    toSend.push_back((s.handedOn - s.stages.captured) * 1000);
    if (found) toArrive.push_back((arrivals[s.seq] - s.stages.captured) * 1000);
    grab.push_back(s.stages.grab * 1000);
    convert.push_back(s.stages.convert * 1000);
    waitEncoder.push_back((s.stages.encodeStart - s.stages.captured) * 1000);
    encode.push_back((s.stages.encodeEnd - s.stages.encodeStart) * 1000);
    waitSend.push_back((s.handedOn - s.stages.encodeEnd) * 1000);
  }
  result.width = device.width;
  result.height = device.height;
  result.seconds = windowSeconds;
  result.frames = arrived;
  result.cpuMsPerSecond = (processCpu - othersCpu) * 1000 / windowSeconds;
  result.grab = spread(grab);
  result.convert = spread(convert);
  result.waitEncoder = spread(waitEncoder);
  result.encode = spread(encode);
  result.waitSend = spread(waitSend);
  if (result.frames == 0) {
    // A still screen sends its last refinement before the window opens.
    result.ok = options.workload == Workload::still;
    if (!result.ok) result.error = "no frame arrived";
    return result;
  }
  result.fps = static_cast<double>(result.frames) / windowSeconds;
  result.sendMedianMs = percentile(toSend, 0.5);
  result.sendP99Ms = percentile(toSend, 0.99);
  result.arriveMedianMs = percentile(toArrive, 0.5);
  result.arriveP99Ms = percentile(toArrive, 0.99);
  const double frames = static_cast<double>(std::max<size_t>(window.size(), 1));
  result.processCpuMsPerFrame = processCpu * 1000 / frames;
  result.cpuMsPerFrame = (processCpu - othersCpu) * 1000 / frames;
  result.ok = true;
  return result;
}

const char* nameOf(Workload workload) {
  switch (workload) {
    case Workload::motion:
      return "motion";
    case Workload::desktop:
      return "desktop";
    case Workload::still:
      return "still";
  }
  return "?";
}

void printResult(const Result& r, const Options& options) {
  double peak = 0;
  for (const auto& [at, mb] : r.rss) peak = std::max(peak, mb);
  std::printf(
      "host: %s asked %dx%d fps %d %.1f Mbit/s; got %dx%d, %lld frames in %.1f s: measured_fps %.1f send_median_ms "
      "%.2f "
      "send_p99_ms %.2f arrive_median_ms %.2f arrive_p99_ms %.2f cpu_ms_per_frame %.2f "
      "process_cpu_ms_per_frame %.2f cpu_ms_per_second %.1f rss_first_mb %.1f rss_last_mb %.1f rss_peak_mb %.1f\n",
      nameOf(options.workload), options.maxEdge, options.maxEdge * 9 / 16, options.fps, options.mbps, r.width, r.height,
      static_cast<long long>(r.frames), r.seconds, r.fps, r.sendMedianMs, r.sendP99Ms, r.arriveMedianMs, r.arriveP99Ms,
      r.cpuMsPerFrame, r.processCpuMsPerFrame, r.cpuMsPerSecond, r.rss.empty() ? 0 : r.rss.front().second,
      r.rss.empty() ? 0 : r.rss.back().second, peak);
  std::printf(
      "stages: %s median/p99 ms: grab %.2f/%.2f convert %.2f/%.2f wait_encoder %.2f/%.2f encode %.2f/%.2f "
      "wait_send %.2f/%.2f\n",
      nameOf(options.workload), r.grab.median, r.grab.p99, r.convert.median, r.convert.p99, r.waitEncoder.median,
      r.waitEncoder.p99, r.encode.median, r.encode.p99, r.waitSend.median, r.waitSend.p99);
}

void BM_StreamX11ToDevice(benchmark::State& state) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1920, 1080, &error);
  if (!xvfb) {
    state.SkipWithError(("no Xvfb: " + error).c_str());
    return;
  }
  Options options;
  options.fps = static_cast<int>(state.range(0));
  Result result;
  for (auto _ : state) result = streamOnce(xvfb->display(), options, false);
  if (!result.ok) {
    state.SkipWithError(result.error.c_str());
    return;
  }
  state.counters["fps"] = result.fps;
  state.counters["send_median_ms"] = result.sendMedianMs;
  state.counters["send_p99_ms"] = result.sendP99Ms;
  state.counters["arrive_median_ms"] = result.arriveMedianMs;
  state.counters["cpu_ms_per_frame"] = result.cpuMsPerFrame;
  state.counters["rss_last_mb"] = result.rss.empty() ? 0 : result.rss.back().second;
}
BENCHMARK(BM_StreamX11ToDevice)->Arg(60)->Arg(30)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

std::string option(int argc, char** argv, const std::string& name, const std::string& fallback = {}) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  tavrin::bench::setUpHeaps(argc, argv);
  // The host's own log lines would drown the figures.
  tavrin::LogCapture quiet;
  const std::string display = option(argc, argv, "display");
  Options options;
  options.seconds = std::stod(option(argc, argv, "seconds", "20"));
  const auto workload = workloadNamed(option(argc, argv, "workload", "motion"));
  if (!workload) {
    std::fprintf(stderr, "the workload is motion, desktop or still\n");
    return 2;
  }
  options.workload = *workload;
  if (flag(argc, argv, "--paint")) {
    Painter painter(display, options.workload);
    if (!painter.ok()) return 1;
    painter.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
    return 0;
  }
  if (!display.empty()) {
    options.fps = std::stoi(option(argc, argv, "fps", "60"));
    options.maxEdge = std::stoi(option(argc, argv, "max-edge", "1920"));
    options.mbps = std::stod(option(argc, argv, "mbps", "15"));
    const auto result = streamOnce(display, options, true);
    if (!result.ok) {
      std::fprintf(stderr, "%s\n", result.error.c_str());
      return 1;
    }
    printResult(result, options);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
