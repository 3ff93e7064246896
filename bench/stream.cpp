// The whole host streaming a 1920x1080 X screen with moving content to an
// acknowledging device on loopback: the host app in this process with the
// X11 capture and the real encoder, and a plain WebSocket device on a thread
// of its own that acknowledges each frame the moment it arrives.
//
//   bench_stream                          Google Benchmark, a private Xvfb, 20 s
//   bench_stream --display=:N [--seconds=S] [--fps=F] [--max-edge=E] [--mbps=M]
//                                         one run on that display, one result line
//   bench_stream --paint --display=:N --seconds=S
//                                         only the moving content (for ffmpeg's run)
//
// Figures: frames per second at the device; capture to hand-off to the
// server ("send") and capture to arrival at the device ("arrive"), median and
// 99th percentile; processor time per frame of the host (the process less the
// painter's and the device's threads); VmRSS every 10 s.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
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
#include <thread>
#include <unordered_map>

#include "core/client_message.h"
#include "core/log.h"
#include "core/video_frame.h"
#include "host/host_app.h"
#include "hostkit/screen_capture.h"
#include "hostkit/token_store.h"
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

double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

// Moving content on the whole screen, about 60 changes a second: scrolling
// colour bands with a box crossing them, as a window being dragged over a
// busy page.
class Painter {
 public:
  explicit Painter(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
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
  void run() {
    const Window root = DefaultRootWindow(display_);
    GC gc = XCreateGC(display_, root, 0, nullptr);
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    auto next = Steady::now();
    for (unsigned frame = 0; running_; ++frame) {
      constexpr int bands = 24;
      const int band = width / bands + 1;
      for (int i = 0; i < bands + 1; ++i) {
        XSetForeground(display_, gc, (static_cast<unsigned long>(i) * 0x3f1d27 + frame * 0x010305) & 0xffffff);
        XFillRectangle(display_, root, gc, static_cast<int>((i * band + frame * 7) % (width + band)) - band, 0,
                       static_cast<unsigned>(band), static_cast<unsigned>(height));
      }
      XSetForeground(display_, gc, 0xffffff);
      XFillRectangle(display_, root, gc, static_cast<int>(frame * 11 % width), static_cast<int>(frame * 5 % height),
                     300, 200);
      XSync(display_, False);
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    XFreeGC(display_, gc);
  }

  ::Display* display_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// The encoder as the host has it, noting the capture time of the picture
// whose frame comes next: the pipeline encodes one picture at a time and
// hands its frame on right after the completion.
class TimedEncoders final : public platform::VideoEncoderFactory {
 public:
  explicit TimedEncoders(std::shared_ptr<platform::VideoEncoderFactory> inner) : inner_(std::move(inner)) {}
  // Shared with the encoders: a completion may come after its encoder went.
  std::shared_ptr<std::atomic<double>> lastCapture = std::make_shared<std::atomic<double>>(0);

  std::shared_ptr<platform::VideoEncoder> make(const platform::EncoderSettings& settings) override {
    auto encoder = inner_->make(settings);
    if (!encoder) return nullptr;
    return std::make_shared<Timed>(std::move(encoder), lastCapture);
  }

 private:
  class Timed final : public platform::VideoEncoder {
   public:
    Timed(std::shared_ptr<platform::VideoEncoder> inner, std::shared_ptr<std::atomic<double>> slot)
        : inner_(std::move(inner)), slot_(std::move(slot)) {}
    void encode(platform::PicturePtr picture, bool forceKey, platform::EncodeCompletion completion) override {
      const double captured = picture->timestamp;
      inner_->encode(std::move(picture), forceKey,
                     [slot = slot_, captured, completion = std::move(completion)](platform::EncodeOutcome outcome) {
                       *slot = captured;
                       completion(std::move(outcome));
                     });
    }
    void invalidate() override { inner_->invalidate(); }
    int width() const override { return inner_->width(); }
    int height() const override { return inner_->height(); }

   private:
    std::shared_ptr<platform::VideoEncoder> inner_;
    std::shared_ptr<std::atomic<double>> slot_;
  };
  std::shared_ptr<platform::VideoEncoderFactory> inner_;
};

struct Options {
  double seconds = 20;
  double warmUp = 3;
  int fps = 60;
  int maxEdge = 1920;
  double mbps = 15;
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
  std::vector<std::pair<double, double>> rss;  // seconds since start, MB
  int width = 0, height = 0;
};

// The device: a hello asking for the options' stream, then an acknowledgement
// for every video frame, noting when each arrived.
class AcknowledgingDevice {
 public:
  AcknowledgingDevice(uint16_t port, std::string token, const Options& options) {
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

  std::mutex mutex;
  std::unordered_map<uint32_t, double> arrivals;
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
      std::lock_guard lock(mutex);
      arrivals[seq] = at;
      width = data[5] | (data[6] << 8);
      height = data[7] | (data[8] << 8);
    }
  }

  tavrin::test::Device device_;
  bool connected_ = false;
  std::thread thread_;
};

Result streamOnce(const std::string& display, const Options& options, bool printRss) {
  Result result;
  tavrin::test::TempHome home;
  auto environment = std::make_shared<platform::linux::Environment>(home.paths(), display);
  auto encoders = std::make_shared<TimedEncoders>(environment->videoEncoders());

  struct Sent {
    uint32_t seq;
    double captured;
    double handedOn;
  };
  std::mutex sentMutex;
  std::vector<Sent> sent;

  qel::app::HostApp::Setup setup{{0, true}, environment, {}, 4};
  setup.makeScreen = [&](const qel::HostKit::Parts& parts) {
    auto screen = std::make_shared<qel::app::test::WatchedScreen>(qel::app::test::captureScreen(parts, encoders));
    screen->onFrame = [&](const tavrin::VideoFrame& frame) {
      const double now = uptime();
      std::lock_guard lock(sentMutex);
      sent.push_back({frame.seq, encoders->lastCapture->load(), now});
    };
    return screen;
  };
  Painter painter(display);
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
  const double processStart = processSeconds();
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
  const double processCpu = processSeconds() - processStart;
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

  std::vector<double> toSend, toArrive;
  {
    std::lock_guard lock(device.mutex);
    for (const auto& s : window) {
      if (s.captured <= 0) continue;
      toSend.push_back((s.handedOn - s.captured) * 1000);
      if (auto found = device.arrivals.find(s.seq); found != device.arrivals.end())
        toArrive.push_back((found->second - s.captured) * 1000);
    }
    result.width = device.width;
    result.height = device.height;
  }
  result.seconds = windowSeconds;
  result.frames = static_cast<int64_t>(toArrive.size());
  if (result.frames == 0) {
    result.error = "no frame arrived";
    return result;
  }
  result.fps = static_cast<double>(result.frames) / windowSeconds;
  result.sendMedianMs = percentile(toSend, 0.5);
  result.sendP99Ms = percentile(toSend, 0.99);
  result.arriveMedianMs = percentile(toArrive, 0.5);
  result.arriveP99Ms = percentile(toArrive, 0.99);
  const double frames = static_cast<double>(window.size());
  result.processCpuMsPerFrame = processCpu * 1000 / frames;
  result.cpuMsPerFrame = (processCpu - othersCpu) * 1000 / frames;
  result.ok = true;
  return result;
}

void printResult(const Result& r, const Options& options) {
  double peak = 0;
  for (const auto& [at, mb] : r.rss) peak = std::max(peak, mb);
  std::printf(
      "host: asked %dx%d fps %d %.1f Mbit/s; got %dx%d, %lld frames in %.1f s: measured_fps %.1f send_median_ms %.2f "
      "send_p99_ms %.2f arrive_median_ms %.2f arrive_p99_ms %.2f cpu_ms_per_frame %.2f "
      "process_cpu_ms_per_frame %.2f rss_first_mb %.1f rss_last_mb %.1f rss_peak_mb %.1f\n",
      options.maxEdge, options.maxEdge * 9 / 16, options.fps, options.mbps, r.width, r.height,
      static_cast<long long>(r.frames), r.seconds, r.fps, r.sendMedianMs, r.sendP99Ms, r.arriveMedianMs,
      r.arriveP99Ms, r.cpuMsPerFrame, r.processCpuMsPerFrame, r.rss.empty() ? 0 : r.rss.front().second,
      r.rss.empty() ? 0 : r.rss.back().second, peak);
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
  // The host's own log lines would drown the figures.
  tavrin::LogCapture quiet;
  const std::string display = option(argc, argv, "display");
  Options options;
  options.seconds = std::stod(option(argc, argv, "seconds", "20"));
  if (flag(argc, argv, "--paint")) {
    Painter painter(display);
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
