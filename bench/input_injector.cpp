#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "core/text.h"
#include "hostkit/input/input_injector.h"
#include "platform/fake/input_sources.h"
#include "platform/fake/keyboard_hardware.h"
#include "platform/linux/mac_key_symbols.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/host/key_burst_desk.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xkb_groups.h"
#include "tests/support/xkb_map_notices.h"
#include "tests/support/xvfb.h"

// Time from InputInjector::handle() on the calling thread to the event being
// posted on the injector's queue, reported as median and 99th percentile;
// the time a burst of keys or a text takes to reach a program; and the
// longest curtain answer of the whole host while a device's 2,500 presses
// are typed.

namespace {

using Clock = std::chrono::steady_clock;

// Stamps the moment each event has been handed to the system.
class TimedPoster final : public platform::EventPoster {
 public:
  explicit TimedPoster(std::shared_ptr<platform::EventPoster> inner) : inner_(std::move(inner)) {}
  bool post(const platform::InputEvent& event) override {
    bool made = inner_->post(event);
    postedAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
    posted_.fetch_add(1, std::memory_order_acq_rel);
    return made;
  }
  std::optional<platform::Point> pointerLocation() override { return inner_->pointerLocation(); }
  double doubleClickInterval() override { return inner_->doubleClickInterval(); }

  uint64_t posted() const { return posted_.load(std::memory_order_acquire); }
  Clock::time_point postedAt() const { return Clock::time_point(Clock::duration(postedAt_.load())); }

 private:
  std::shared_ptr<platform::EventPoster> inner_;
  std::atomic<uint64_t> posted_{0};
  std::atomic<Clock::rep> postedAt_{0};
};

void measure(benchmark::State& state, std::shared_ptr<platform::EventPoster> backend) {
  auto pool = std::make_shared<tavrin::ThreadPool>(4);
  auto poster = std::make_shared<TimedPoster>(std::move(backend));
  auto injector = qel::InputInjector::make({
      .queue = tavrin::AsioQueue::make(pool, qel::InputInjector::queueLabel),
      .main = tavrin::AsioQueue::make(pool, "main"),
      .clock = std::make_shared<tavrin::SystemClock>(),
      .poster = poster,
      .keyboards = std::make_shared<platform::fake::KeyboardHardware>(),
      .inputSources = std::make_shared<platform::fake::InputSources>(),
      .shownBounds =
          [] {
            return tavrin::Rect{0, 0, 1920, 1080};
          },
      .systemAction = {},
      .spaces = nullptr,
  });
  std::vector<double> micros;
  bool down = true;
  double x = 0;
  for (auto _ : state) {
    tavrin::ClientMessage message;
    if (state.range(0) == 0) {
      message = tavrin::ClientMessage::Key{0, down, false, {}};
      down = !down;
    } else {
      x = x > 0.9 ? 0.1 : x + 0.01;
      message = tavrin::ClientMessage::MoveTo{x, 0.5};
    }
    uint64_t before = poster->posted();
    auto start = Clock::now();
    injector->handle(message);
    while (poster->posted() == before) {
    }
    micros.push_back(std::chrono::duration<double, std::micro>(poster->postedAt() - start).count());
  }
  injector->releaseAll();
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  pool->stop();
}

void BM_HandleToPosted(benchmark::State& state) { measure(state, std::make_shared<platform::DiscardingEventPoster>()); }
BENCHMARK(BM_HandleToPosted)->Arg(0)->Arg(1)->ArgNames({"move"})->Iterations(20000)->UseRealTime();

// The same through XTest, when an X display is named (TAVRIN_BENCH_DISPLAY,
// else DISPLAY). Run it against a private Xvfb, never a desktop in use.
void BM_HandleToPostedXTest(benchmark::State& state) {
  const char* display = std::getenv("TAVRIN_BENCH_DISPLAY");
  if (!display) display = std::getenv("DISPLAY");
  auto xtest = display ? platform::linux::XTestEventPoster::open(display) : nullptr;
  if (!xtest) {
    state.SkipWithError("no X display (set TAVRIN_BENCH_DISPLAY)");
    for (auto _ : state) {
    }
    return;
  }
  measure(state, xtest);
}
BENCHMARK(BM_HandleToPostedXTest)->Arg(0)->Arg(1)->ArgNames({"move"})->Iterations(5000)->UseRealTime();

// An injector posting through XTest to the 640x480 `display`.
std::shared_ptr<qel::InputInjector> xtestInjector(const std::shared_ptr<tavrin::ThreadPool>& pool,
                                                  const std::string& display) {
  return qel::InputInjector::make({
      .queue = tavrin::AsioQueue::make(pool, qel::InputInjector::queueLabel),
      .main = tavrin::AsioQueue::make(pool, "main"),
      .clock = std::make_shared<tavrin::SystemClock>(),
      .poster = platform::linux::XTestEventPoster::open(display),
      .keyboards = std::make_shared<platform::fake::KeyboardHardware>(),
      .inputSources = std::make_shared<platform::fake::InputSources>(),
      .shownBounds =
          [] {
            return tavrin::Rect{0, 0, 640, 480};
          },
      .systemAction = {},
      .spaces = nullptr,
  });
}

// 200 keys of an ANSI device keyboard sent with no gap (a key-down and its
// key-up each), or a text of 200 characters, to a program that reads them on
// a private Xvfb: the time from the first message to the program's reading
// the last key. The layouts: us, ru (the letters on spare key codes), and
// us,ru with US or Russian in force.
void BM_KeysToTheLastKey(benchmark::State& state) {
  struct Setup {
    const char* layouts;
    unsigned group;
    bool text;
  };
  constexpr Setup setups[] = {{"us", 0, false}, {"ru", 0, false}, {"us,ru", 0, true}, {"us,ru", 1, true}};
  const Setup& setup = setups[state.range(0)];
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(640, 480, &error);
  auto reader = xvfb ? tavrin::test::XInputRecorder::open(xvfb->display(), &error) : nullptr;
  if (!reader) {
    state.SkipWithError(error.c_str());
    for (auto _ : state) {
    }
    return;
  }
  if (!tavrin::test::useLayouts(xvfb->display(), setup.layouts, setup.group)) {
    state.SkipWithError("setxkbmap failed");
    for (auto _ : state) {
    }
    return;
  }
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto injector = xtestInjector(pool, xvfb->display());
  // Letters, digits and punctuation of an ANSI keyboard, in turn.
  const std::vector<std::pair<uint16_t, char>> keys = {
      {17, 't'}, {4, 'h'},  {14, 'e'}, {12, 'q'}, {32, 'u'}, {34, 'i'}, {8, 'c'},  {40, 'k'}, {11, 'b'}, {15, 'r'},
      {31, 'o'}, {13, 'w'}, {45, 'n'}, {3, 'f'},  {7, 'x'},  {38, 'j'}, {46, 'm'}, {35, 'p'}, {1, 's'},  {9, 'v'},
      {37, 'l'}, {0, 'a'},  {6, 'z'},  {16, 'y'}, {2, 'd'},  {5, 'g'},  {18, '1'}, {41, ';'}, {43, ','}, {47, '.'}};
  std::string sent;
  for (size_t i = 0; sent.size() < 200; ++i) sent += keys[i % keys.size()].second;
  std::vector<double> millis;
  for (auto _ : state) {
    reader->drain();
    reader->clear();
    const auto start = Clock::now();
    if (setup.text) {
      injector->handle(tavrin::ClientMessage::Text{sent});
    } else {
      for (size_t i = 0; i < sent.size(); ++i) {
        const uint16_t code = keys[i % keys.size()].first;
        injector->handle(tavrin::ClientMessage::Key{code, true, false, {}});
        injector->handle(tavrin::ClientMessage::Key{code, false, false, {}});
      }
    }
    if (!reader->waitFor([&](auto&) { return reader->typedText().size() >= sent.size(); }, 60)) {
      state.SkipWithError("the keys did not all arrive");
      break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (reader->typedText() != sent) {
      state.SkipWithError(("typed " + reader->typedText()).c_str());
      break;
    }
  }
  injector.reset();
  pool->stop();
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) state.counters["median_ms"] = millis[millis.size() / 2];
}
BENCHMARK(BM_KeysToTheLastKey)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->ArgNames({"us_ru_usru0_usru1"})
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A text of 200 Russian characters with Russian in force of US and Russian,
// to a program that reads it on a private Xvfb: the time from the message
// to the program's reading the last key, and the changes of the keyboard
// map it cost (each makes every program on the desktop read its map again;
// the letters are on the layout's own keys, so none).
void BM_RussianTextWithRussianInForce(benchmark::State& state) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(640, 480, &error);
  auto reader = xvfb ? tavrin::test::XInputRecorder::open(xvfb->display(), &error) : nullptr;
  auto notices = xvfb ? tavrin::test::XkbMapNotices::open(xvfb->display()) : nullptr;
  if (!reader || !notices || !tavrin::test::useLayouts(xvfb->display(), "us,ru", 1)) {
    state.SkipWithError(error.empty() ? "setxkbmap failed" : error.c_str());
    for (auto _ : state) {
    }
    return;
  }
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto injector = xtestInjector(pool, xvfb->display());
  const std::u32string sentence = U"Съешь же ещё этих мягких французских булок, да выпей чаю. ";
  std::u32string sent;
  for (size_t i = 0; sent.size() < 200; ++i) sent += sentence[i % sentence.size()];
  std::string utf8;
  for (char32_t c : sent) tavrin::text::appendUTF8(utf8, c);
  // What the program reads: the symbol of each character, in order.
  std::vector<uint32_t> wanted;
  for (char32_t c : sent) wanted.push_back(platform::linux::keysymForCodePoint(c));
  auto typed = [&] {
    std::vector<uint32_t> syms;
    for (const auto& r : reader->ofType(tavrin::test::XInputRecord::Type::keyPress)) {
      if (r.keysym < 0xffe1 || r.keysym > 0xffee) syms.push_back(r.keysym);
    }
    return syms;
  };
  std::vector<double> millis;
  int changes = 0;
  for (auto _ : state) {
    reader->drain();
    reader->clear();
    const int before = notices->count();
    const auto start = Clock::now();
    injector->handle(tavrin::ClientMessage::Text{utf8});
    if (!reader->waitFor([&](auto&) { return typed().size() >= wanted.size(); }, 60)) {
      state.SkipWithError("the text did not all arrive");
      break;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    changes += notices->count() - before;
    if (typed() != wanted) {
      state.SkipWithError("the program read other symbols than were sent");
      break;
    }
  }
  injector.reset();
  pool->stop();
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) state.counters["median_ms"] = millis[millis.size() / 2];
  state.counters["map_changes"] = millis.empty() ? 0 : double(changes) / double(millis.size());
}
BENCHMARK(BM_RussianTextWithRussianInForce)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

// The host (the tray application on a private Xvfb with openbox) and a
// device on 127.0.0.1: the device sends 2,500 presses (a key-down and its
// key-up each) with no gap and turns the curtain on and off, each time
// waiting for the answer, until a plain Xlib window has read every key; with
// arg 1 another program changes the keyboard map every 50 ms meanwhile.
// Counters: the longest answer during the keys, the longest with nothing
// under way (arg 1: with the map changes alone) measured first, and whether
// every key came in order.
void BM_CurtainDuringKeyBurst(benchmark::State& state) {
  constexpr int presses = 2500;
  const bool mapChanges = state.range(0) == 1;
  std::vector<double> during, before;
  bool exact = true;
  for (auto _ : state) {
    qel::app::KeyDesk desk;
    if (const auto failed = desk.start(); !failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
    std::unique_ptr<tavrin::test::MapChanger> changer;
    if (mapChanges) changer = std::make_unique<tavrin::test::MapChanger>(desk.xvfb->display());
    before.push_back(desk.curtainWhile(2.0, [] { return true; }).longest());
    auto& field = *desk.field;
    const std::string sent = desk.sendPresses(presses);
    const auto answers = desk.curtainWhile(0.5, [&] {
      field.drain();
      return field.ofType(tavrin::test::XInputRecord::Type::keyPress).size() >= size_t(presses);
    });
    during.push_back(answers.longest());
    exact = exact && (mapChanges || field.typedText() == sent);
  }
  if (during.empty()) return;
  state.counters["longest_during_s"] = *std::max_element(during.begin(), during.end());
  state.counters["longest_before_s"] = *std::max_element(before.begin(), before.end());
  state.counters["keys_exact"] = exact ? 1 : 0;
}
BENCHMARK(BM_CurtainDuringKeyBurst)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"map_changes"})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
