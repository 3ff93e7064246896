// The input method's cost to the host when its daemon misbehaves, on a
// private Xvfb with a real IBus daemon and Anthy:
//   - start with a stopped daemon: the check made before the tray's Qt
//     starts (the only wait on it before the link) and the sources' start;
//   - a device text with the daemon stopped mid-session (first text, which
//     waits out one call, and later ones), from the message to its last key;
//   - ending the sources while IBus is followed, and with none (the part of
//     the host's stop that the input method adds);
//   - a 200-character device text, from the message to its last key, and
//     200 key messages, from the first to the last key, with IBus followed
//     (keys spaced by the method's round trip) and with none;
//   - a program flooding the daemon's bus with 500,000 mode signals: this
//     process's resident memory before, at the end and 5 s after.
// Goals: start ≤ 3 s, a text ≤ 0.5 s, the stop no slower than with none.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "hostkit/input/input_injector.h"
#include "hostkit/input/input_source.h"
#include "platform/fake/event_poster.h"
#include "platform/fake/keyboard_hardware.h"
#include "platform/linux/input_sources.h"
#include "tests/support/session_bus.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::linux::InputSources;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

std::shared_ptr<InputSources> sourcesFor(const std::map<std::string, std::string>& environment,
                                         const std::string& display) {
  auto sources = InputSources::make({{environment.begin(), environment.end()}, display, [] { return "us"; }});
  sources->looked(30);
  return sources;
}

// An injector typing device texts under `sources` into a poster that
// records, and how long a text takes to go out.
struct TextTimer {
  explicit TextTimer(std::shared_ptr<InputSources> sources)
      : injector(qel::InputInjector::make({.queue = tavrin::AsioQueue::make(pool, "tavrin.input"),
                                           .main = tavrin::AsioQueue::make(pool, "main"),
                                           .clock = std::make_shared<tavrin::SystemClock>(),
                                           .poster = poster,
                                           .keyboards = std::make_shared<platform::fake::KeyboardHardware>(),
                                           .inputSources = std::move(sources),
                                           .shownBounds =
                                               [] {
                                                 return tavrin::Rect{0, 0, 640, 480};
                                               },
                                           .systemAction = {},
                                           .spaces = nullptr})) {}

  // Seconds from the message to its first and to its last key.
  std::pair<double, double> type(const std::string& text) {
    poster->take();
    std::u16string typed;
    double first = 0;
    const auto start = Clock::now();
    injector->handle(tavrin::ClientMessage::Text{text});
    tavrin::test::waitUntil(
        [&] {
          for (const auto& event : poster->take()) {
            if (event.kind != platform::EventKind::keyDown) continue;
            if (typed.empty()) first = since(start);
            typed += event.text;
          }
          return typed.size() >= text.size();
        },
        30);
    return {first, since(start)};
  }

  // Seconds from the first of `count` key messages (each a press and a
  // release of a letter) to the last key posted.
  double keys(int count) {
    poster->take();
    int downs = 0;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      const uint16_t code = static_cast<uint16_t>(i % 10);
      injector->handle(tavrin::ClientMessage::Key{code, true, false, {}});
      injector->handle(tavrin::ClientMessage::Key{code, false, false, {}});
    }
    tavrin::test::waitUntil(
        [&] {
          for (const auto& event : poster->take()) downs += event.kind == platform::EventKind::keyDown;
          return downs >= count;
        },
        30);
    return since(start);
  }

  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<platform::fake::EventPoster> poster = std::make_shared<platform::fake::EventPoster>();
  std::shared_ptr<qel::InputInjector> injector;
};

// Emits `count` engine mode signals on the bus at `address`, alternating the
// mode, as a program of the user's session could.
void flood(const std::string& address, int count) {
  sd_bus* bus = nullptr;
  sd_bus_new(&bus);
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) return;
  for (int i = 0; i < count; ++i) {
    sd_bus_message* signal = nullptr;
    sd_bus_message_new_signal(bus, &signal, "/org/freedesktop/IBus/Engine/1", "org.freedesktop.IBus.Engine",
                              "UpdateProperty");
    // An IBusProperty whose symbol shows a mode.
    sd_bus_message_open_container(signal, 'v', "(sa{sv}suvsvbbuvv)");
    sd_bus_message_open_container(signal, 'r', "sa{sv}suvsvbbuvv");
    sd_bus_message_append(signal, "sa{sv}su", "IBusProperty", 0, "InputMode", 0u);
    sd_bus_message_append(signal, "v", "(sa{sv}sv)", "IBusText", 0, "", "(sa{sv}av)", "IBusAttrList", 0, 0);
    sd_bus_message_append(signal, "s", "");
    sd_bus_message_append(signal, "v", "(sa{sv}sv)", "IBusText", 0, "", "(sa{sv}av)", "IBusAttrList", 0, 0);
    sd_bus_message_append(signal, "bbu", 1, 1, 0u);
    sd_bus_message_append(signal, "v", "(sa{sv}av)", "IBusPropList", 0, 0);
    sd_bus_message_append(signal, "v", "(sa{sv}sv)", "IBusText", 0, i % 2 ? "あ" : "_A", "(sa{sv}av)", "IBusAttrList",
                          0, 0);
    sd_bus_message_close_container(signal);
    sd_bus_message_close_container(signal);
    sd_bus_send(bus, signal, nullptr);
    sd_bus_message_unref(signal);
    if (i % 1000 == 0) sd_bus_flush(bus);
  }
  sd_bus_flush_close_unref(bus);
}

}  // namespace

int main() {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(640, 480, &error);
  if (!xvfb) return std::fprintf(stderr, "no Xvfb: %s\n", error.c_str()), 1;
  auto ibus = tavrin::test::IBusDaemon::start(xvfb->display(), &error);
  if (!ibus) return std::fprintf(stderr, "no IBus: %s\n", error.c_str()), 1;
  const auto& environment = ibus->environment();
  const tavrin::EnvironmentVariables variables(environment.begin(), environment.end());
  tavrin::test::runWithEnvironment({"ibus", "engine", "anthy"}, environment);

  // Ending the sources while IBus is followed, and with none.
  for (const bool followed : {true, false}) {
    double worst = 0;
    for (int i = 0; i < 5; ++i) {
      auto sources = followed ? sourcesFor(environment, xvfb->display()) : sourcesFor({}, xvfb->display());
      const auto start = Clock::now();
      sources.reset();
      worst = std::max(worst, since(start));
    }
    std::printf("stop of the sources, %-13s worst of 5: %.3f s\n", followed ? "IBus followed" : "none", worst);
  }

  // A 200-character device text, from the message to its last key: keys go
  // out spaced by the method's round trip while one is followed.
  for (const bool followed : {true, false}) {
    auto sources = followed ? sourcesFor(environment, xvfb->display()) : sourcesFor({}, xvfb->display());
    TextTimer timer(sources);
    std::string text;
    while (text.size() < 200) text += "The quick brown fox, 12 jumps. ";
    text.resize(200);
    std::printf("200-character device text, %-13s message to last key: %.3f s\n", followed ? "IBus followed" : "none",
                timer.type(text).second);
    std::printf("200 device key messages,   %-13s first message to last key: %.3f s\n",
                followed ? "IBus followed" : "none", timer.keys(200));
  }

  // A device text while the daemon is stopped mid-session.
  {
    auto sources = sourcesFor(environment, xvfb->display());
    TextTimer timer(sources);
    ibus->freeze();
    for (int i = 0; i < 5; ++i) {
      const auto [first, last] = timer.type("latin text " + std::to_string(i));
      std::printf("device text %d with the daemon stopped: first key %.3f s, last %.3f s\n", i + 1, first, last);
    }
    ibus->thaw();
  }

  // Start with a stopped daemon: the check before Qt, and the sources' own start.
  ibus->freeze();
  {
    auto start = Clock::now();
    const bool silent = InputSources::ibusSilent(variables, xvfb->display(), 0.5);
    std::printf("start, check before Qt (silent: %s): %.3f s\n", silent ? "yes" : "no", since(start));
    start = Clock::now();
    auto sources = InputSources::make({variables, xvfb->display(), {}});
    std::printf("start, the sources made: %.3f s\n", since(start));
    sources->looked(30);
    std::printf("start, the first look done (on its own thread): %.3f s\n", since(start));
    start = Clock::now();
    sources.reset();
    std::printf("stop with the daemon stopped: %.3f s\n", since(start));
  }
  ibus->thaw();

  // A flood of mode signals on the daemon's bus.
  {
    auto sources = sourcesFor(environment, xvfb->display());
    auto pool = std::make_shared<tavrin::ThreadPool>(2);
    auto main = tavrin::AsioQueue::make(pool, "main");
    std::atomic<long> looks{0};
    qel::InputSource::watch(sources, main, [&](bool) {
      ++looks;
      // A busy main queue: each look waits a little.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const long before = residentKiB();
    const auto start = Clock::now();
    flood(ibus->address(), 500'000);
    const double took = since(start);
    const long atEnd = residentKiB();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const long after = residentKiB();
    std::printf(
        "flood of 500000 signals in %.1f s: resident %ld KiB before, %ld at the end, %ld 5 s after; %ld looks\n", took,
        before, atEnd, after, looks.load());
  }
  return 0;
}
