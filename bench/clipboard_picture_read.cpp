// Another program copies a large JPEG (about 8 MB of noise, offered by xclip
// on a private Xvfb); the clipboard bridge takes it to the shelf. Measured:
// the longest the main queue (Qt's loop) stood still from the copy until the
// shelf had the picture, with the picture read through the pasteboard on the
// main queue ("main") and through a reader of its own on the picture queue
// ("reader"). A 5 ms timer on the main queue gives the stills;
// BENCH_VERBOSE=1 prints each copy's.
//   build/bench/bench_clipboard_picture_read
// Measured on a shared machine when Qt's clipboard was the pasteboard (load
// average 8-12, Debug): an 8.7 MB JPEG
// stills the main queue 577 ms read on it, 14-127 ms through the reader
// (the fingerprint and the shelf's copy of the bytes, and Qt's list of the
// copy's types, stay on the main queue). Once in a few runs the reader's
// case stood 5 s: xclip answers one requestor at a time while it hands a
// picture over in steps, and Qt's own request for the types list, made on
// the main queue, then waits out Qt's time limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/asio_queue.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/qt_loop.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

tavrin::test::Xvfb* screen() {
  static std::unique_ptr<tavrin::test::Xvfb> xvfb = [] {
    std::string error;
    auto started = tavrin::test::Xvfb::start(640, 480, &error);
    if (!started) std::fprintf(stderr, "no Xvfb: %s\n", error.c_str());
    return started;
  }();
  static bool made = false;
  if (xvfb && !made) {
    made = true;
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
  return xvfb.get();
}

const tavrin::Bytes& picture() {
  static const tavrin::Bytes bytes =
      tavrin::test::makePicture({.type = tavrin::PictureType::jpeg, .width = 2500, .height = 1850, .noise = true});
  return bytes;
}

// xclip offering the file as image/jpeg until ended by its PID.
pid_t offer(const std::filesystem::path& file) {
  std::vector<std::string> args{
      "/usr/bin/xclip", "-display", screen()->display(), "-selection", "clipboard", "-t", "image/jpeg",
      "-quiet",         "-i",       file.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void run(benchmark::State& state, bool withReader) {
  if (!screen()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  const auto file = std::filesystem::temp_directory_path() / ("bench_clipboard_" + std::to_string(getpid()) + ".jpg");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(picture().data()), static_cast<std::streamsize>(picture().size()));
  auto main = tavrin::QtMainQueue::make("main");
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  auto reader = withReader ? platform::linux::X11ClipboardReader::open(screen()->display()) : nullptr;
  const auto images = tavrin::AsioQueue::make(pool, qel::ClipboardBridge::imageQueueLabel);
  const auto codec = platform::linux::VipsImageCodec::make();
  size_t shelved = 0;
  double longest = 0;
  auto last = Clock::now();
  auto timer = main->every(0.005, [&] {
    const auto now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  double worst = 0;
  for (auto _ : state) {
    // A bridge of its own each time: the same picture again is no new copy
    // to the one that shelved it.
    auto bridge = qel::ClipboardBridge::make({main, images, pasteboard, codec, reader});
    bridge->onShelfCopy = [&](qel::ShelfCopy copy) {
      if (auto* got = std::get_if<qel::CopiedPicture>(&copy)) shelved = got->bytes.size();
    };
    bridge->start(0.05);
    shelved = 0;
    tavrin::test::spinFor(0.1);
    longest = 0;
    last = Clock::now();
    const pid_t pid = offer(file);
    const bool arrived = tavrin::test::spinUntil([&] { return shelved == picture().size(); }, 60);
    tavrin::test::spinFor(0.05);
    worst = std::max(worst, longest);
    if (std::getenv("BENCH_VERBOSE")) std::fprintf(stderr, "still %.1f ms\n", longest);
    bridge->stop();
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (!arrived) {
      state.SkipWithError("the picture did not reach the shelf");
      break;
    }
  }
  state.counters["longest_main_still_ms"] = worst;
  state.counters["picture_MB"] = static_cast<double>(picture().size()) / 1e6;
  timer.cancel();
  pool->stop();
  std::filesystem::remove(file);
}

void BM_ReadOnMain(benchmark::State& state) { run(state, false); }
void BM_ReadByReader(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ReadOnMain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadByReader)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
