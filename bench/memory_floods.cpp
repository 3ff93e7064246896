// The memory that floods leave with the process that takes them:
//   - ibus: a stand-in IBus daemon on a private bus emits GlobalEngineChanged
//     without pause for `--seconds` (10) at the host's input-source watcher,
//     answering the watcher's reads of its state after every `--batch` (100)
//     signals;
//   - ibus-host: the same at the whole tray host (the QelHost executable on a
//     private Xvfb with a tray, no device, given the stand-in's address as
//     IBus's), with Qt's IBus input context asked for as a desktop that runs
//     IBus asks for it;
//   - fcitx: a stand-in Fcitx 5 controller on a private session bus emits
//     InputMethodGroupsChanged the same way (it answers the watcher's reads
//     of the group in between);
//   - peers: an evil peer link sends three shelf lists of `--items` (85,000)
//     text items each (near the connection's 32 MiB message bound) to the
//     host's peer links.
// Each flood runs in a child process of its own, with the heap set as the
// host's start sets it; the stand-ins run in processes of their own, so only
// the watcher's (or the links', or the host's) memory is counted. For each it
// prints the resident size before, the peak during the flood (VmHWM, reset
// first), at its end and `--settle` (3) seconds later, and the load of the
// machine; for the host also how long SIGTERM then took to end it.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/asio_queue.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "hostkit/input/input_source.h"
#include "hostkit/links/peer_links.h"
#include "platform/fake/web_socket_dialer.h"
#include "platform/large_blocks.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/input_sources.h"
#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/support/process_status.h"
#include "tests/support/recording_services.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/trayer.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::test::statusKiB;

struct Options {
  double seconds = 10;
  double settle = 3;
  int items = 85000;
  // Signals the stand-ins send between two looks at the calls they answer.
  int batch = 100;
};

// What a stand-in said after its flood: the signals it sent, and the
// watcher's reads of the daemon's state it answered meanwhile.
struct Sent {
  long signals = 0;
  long reads = 0;
  static Sent of(const std::string& line) {
    Sent sent;
    std::sscanf(line.c_str(), "%ld %ld", &sent.signals, &sent.reads);
    return sent;
  }
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  file >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

double mib(long kib) { return double(kib) / 1024; }

// Resident sizes of a process (this one by default) around one flood, in
// KiB; the peak is reset at `begin`.
struct Resident {
  std::string process = "self";
  void begin() {
    std::ofstream("/proc/" + process + "/clear_refs") << "5";
    before = statusKiB("VmRSS:", process);
  }
  void end() {
    peak = statusKiB("VmHWM:", process);
    atEnd = statusKiB("VmRSS:", process);
  }
  void settled() { after = statusKiB("VmRSS:", process); }
  std::string text() const {
    char line[160];
    std::snprintf(line, sizeof line, "resident %.1f MiB before, peak %.1f, at the end %.1f, settled %.1f", mib(before),
                  mib(peak), mib(atEnd), mib(after));
    return line;
  }
  long before = 0, peak = 0, atEnd = 0, after = 0;
};

// A program of this executable started with `args`, its standard input and
// output pipes of ours; ended by closing its input, then reaped.
class Child {
 public:
  static std::unique_ptr<Child> start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    auto copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (status != 0) {
      ::close(in[1]);
      ::close(out[0]);
      return nullptr;
    }
    return std::unique_ptr<Child>(new Child(pid, in[1], out[0]));
  }
  ~Child() {
    ::close(in_);
    ::close(out_);
    int status = 0;
    // It ends when its input closes; one that does not is ended by its PID.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  void say(const std::string& line) { [[maybe_unused]] auto written = ::write(in_, line.data(), line.size()); }
  // One line of its output, without the newline; empty at its end.
  std::string line() {
    std::string text;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }

 private:
  Child(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  pid_t pid_;
  int in_;
  int out_;
};

// ---- The stand-ins: a daemon's name on a bus, and its signals. ----

// The watcher's reads of the daemon's state (the group for Fcitx 5).
std::atomic<long> reads{0};

int fcitxCurrent(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", "anthy"); }
int fcitxAvailable(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "a(ssssssb)", 2, "keyboard-us", "Keyboard - English (US)", "", "input-keyboard",
                                    "en", "en", 0, "anthy", "Anthy", "", "fcitx-anthy", "あ", "ja", 1);
}
int fcitxGroup(sd_bus_message* m, void*, sd_bus_error*) {
  ++reads;
  return sd_bus_reply_method_return(m, "s", "Default");
}
int fcitxGroupInfo(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "sa(ss)", "us", 2, "keyboard-us", "", "anthy", "");
}
constexpr sd_bus_vtable fcitxController[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CurrentInputMethod", "", "s", fcitxCurrent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AvailableInputMethods", "", "a(ssssssb)", fcitxAvailable, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CurrentInputMethodGroup", "", "s", fcitxGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("InputMethodGroupInfo", "s", "sa(ss)", fcitxGroupInfo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// An engine as IBus describes it: the serialized IBusEngineDesc's name,
// long name, description, language, license, author, icon, layout.
int ibusGlobalEngine(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  ++reads;
  return sd_bus_message_append(reply, "v", "(sa{sv}ssssssss)", "IBusEngineDesc", 0, "anthy", "Anthy", "", "ja", "", "",
                               "", "default");
}
// The engines it offers: the US layout's, which types keys as they come.
int ibusEngines(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "av", 1, "(sa{sv}ssssssss)", "IBusEngineDesc", 0, "xkb:us::eng", "English (US)",
                               "", "en", "", "", "", "us");
}
// A switch of engine, answered at once.
int ibusSetGlobalEngine(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
constexpr sd_bus_vtable ibusDaemon[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("GlobalEngine", "v", ibusGlobalEngine, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Engines", "av", ibusEngines, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("SetGlobalEngine", "s", "", ibusSetGlobalEngine, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

// Serves `kind`'s name on the bus at `address`; says "ready", floods once
// told "go" (answering calls in between) and says how many it sent, then
// serves until its input closes.
int standIn(const std::string& kind, const std::string& address, double seconds, int batch) {
  sd_bus* bus = nullptr;
  sd_bus_new(&bus);
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) return 1;
  const bool ibus = kind == "ibus";
  if (ibus) {
    sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/IBus", "org.freedesktop.IBus", ibusDaemon, nullptr);
    if (sd_bus_request_name(bus, "org.freedesktop.IBus", 0) < 0) return 1;
  } else {
    sd_bus_add_object_vtable(bus, nullptr, "/controller", "org.fcitx.Fcitx.Controller1", fcitxController, nullptr);
    if (sd_bus_request_name(bus, "org.fcitx.Fcitx5", 0) < 0) return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  auto serve = [&](int timeoutMs) {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus), short(sd_bus_get_events(bus)), 0}, {0, POLLIN, 0}};
    ::poll(fds, 2, timeoutMs);
    return fds[1].revents;
  };
  std::string told;
  while (told.find('\n') == std::string::npos) {
    if (serve(100)) {
      char c = 0;
      if (::read(0, &c, 1) != 1) return 0;
      told += c;
    }
  }
  long sent = 0;
  const auto start = Clock::now();
  while (since(start) < seconds) {
    for (int i = 0; i < batch; ++i, ++sent) {
      sd_bus_message* signal = nullptr;
      if (ibus) {
        sd_bus_message_new_signal(bus, &signal, "/org/freedesktop/IBus", "org.freedesktop.IBus", "GlobalEngineChanged");
        sd_bus_message_append(signal, "s", sent % 2 ? "anthy" : "xkb:us::eng");
      } else {
        sd_bus_message_new_signal(bus, &signal, "/controller", "org.fcitx.Fcitx.Controller1",
                                  "InputMethodGroupsChanged");
      }
      sd_bus_send(bus, signal, nullptr);
      sd_bus_message_unref(signal);
    }
    // The watcher's calls are answered between batches, as a daemon would.
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    if (sent % 1000 == 0) sd_bus_flush(bus);
  }
  sd_bus_flush(bus);
  std::printf("%ld %ld\n", sent, reads.load());
  std::fflush(stdout);
  while (!serve(100)) {
  }
  sd_bus_flush_close_unref(bus);
  return 0;
}

// ---- The floods, each in a process of its own. ----

// Has the stand-in flood, measuring `resident` around it: what it sent and
// for how long.
std::pair<Sent, double> flood(Child& standIn, Resident& resident, double settle) {
  resident.begin();
  const auto start = Clock::now();
  standIn.say("go\n");
  const auto sent = Sent::of(standIn.line());
  const double took = since(start);
  resident.end();
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  resident.settled();
  return {sent, took};
}

int busFlood(const std::string& kind, const Options& options) {
  std::string error;
  auto bus = tavrin::test::SessionBus::start(&error);
  if (!bus) return std::fprintf(stderr, "no bus: %s\n", error.c_str()), 1;
  auto daemon = Child::start(
      {"--stand-in=" + kind, bus->address(), std::to_string(options.seconds), std::to_string(options.batch)});
  if (!daemon || daemon->line() != "ready") return std::fprintf(stderr, "no %s stand-in\n", kind.c_str()), 1;
  const bool ibus = kind == "ibus";
  // IBus is found at its own address, Fcitx 5 by its name on the session bus.
  const std::string key = ibus ? "IBUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
  auto sources = platform::linux::InputSources::make({{{key, bus->address()}}, ":99", [] { return "us"; }});
  if (!sources->looked(30) || sources->framework() != (ibus ? "IBus" : "Fcitx 5"))
    return std::fprintf(stderr, "%s not followed: %s\n", kind.c_str(), sources->framework().c_str()), 1;
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto main = tavrin::AsioQueue::make(pool, "main");
  std::atomic<long> looks{0};
  qel::InputSource::watch(sources, main, [&](bool) { ++looks; });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Midway through IBus's flood, a switch of engine, as a device's text
  // asks for one on the main queue: how long it holds its caller.
  const auto direct = ibus ? sources->currentASCIICapable() : std::nullopt;
  double switchHeld = -1;
  std::thread asker([&] {
    if (!direct) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds / 2));
    const auto asked = Clock::now();
    sources->select(direct->identifier);
    switchHeld = since(asked);
  });
  Resident resident;
  const auto [sent, took] = flood(*daemon, resident, options.settle);
  asker.join();
  char held[64] = "";
  if (switchHeld >= 0) std::snprintf(held, sizeof held, ", a switch midway held its caller %.2f s", switchHeld);
  std::printf("%-9s %s: %ld signals in %.1f s, %ld reads of the daemon, %ld looks on the main queue%s; %s\n",
              kind.c_str(), ibus ? "GlobalEngineChanged" : "InputMethodGroupsChanged", sent.signals, took, sent.reads,
              looks.load(), held, resident.text().c_str());
  return 0;
}

// The whole tray host under IBus's flood: the stand-in serves at the address
// the host is given as IBus's, and the host's own process is measured, so
// that what its Qt side takes of the signals counts with its watcher's.
int hostFlood(const Options& options) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1024, 768, &error);
  if (!xvfb) return std::fprintf(stderr, "no Xvfb: %s\n", error.c_str()), 1;
  auto trayer = tavrin::test::Trayer::start(xvfb->display(), &error);
  if (!trayer) return std::fprintf(stderr, "no tray: %s\n", error.c_str()), 1;
  auto ibus = tavrin::test::SessionBus::start(&error);
  if (!ibus) return std::fprintf(stderr, "no bus: %s\n", error.c_str()), 1;
  auto daemon = Child::start(
      {"--stand-in=ibus", ibus->address(), std::to_string(options.seconds), std::to_string(options.batch)});
  if (!daemon || daemon->line() != "ready") return std::fprintf(stderr, "no ibus stand-in\n"), 1;
  tavrin::test::TempHome home;
  // Not a first run: no guide window.
  platform::linux::FileDefaults(home.paths().defaultsFile()).set("firstRunGuideDone", true);
  auto environment = qel::app::noDesktopBuses;
  environment.push_back("IBUS_ADDRESS=" + ibus->address());
  environment.push_back("QT_IM_MODULE=ibus");
  qel::app::HostProcess host(
      {.home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = environment});
  if (!host.waitForLink(30)) return std::fprintf(stderr, "the host printed no link\n"), 1;
  qel::app::StderrSeen errors(host);
  if (!errors.waitFor("input method: IBus is in use", 30))
    return std::fprintf(stderr, "IBus not followed:\n%s\n", errors.text.c_str()), 1;
  // What the host says meanwhile is read as it comes: a full pipe would
  // hold it.
  std::atomic<bool> flooding{true};
  std::thread reader([&] {
    while (flooding) errors.text += host.readStderr(0.1);
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Resident resident{std::to_string(host.pid())};
  const auto [sent, took] = flood(*daemon, resident, options.settle);
  flooding = false;
  reader.join();
  const auto stopAsked = Clock::now();
  const auto status = host.terminate(SIGTERM, 30, &errors.text);
  const double stop = since(stopAsked);
  const bool ended = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  std::printf(
      "%-9s GlobalEngineChanged at the tray host: %ld signals in %.1f s, %ld reads of the daemon; %s; stop %.2f s "
      "after SIGTERM%s\n",
      "ibus-host", sent.signals, took, sent.reads, resident.text().c_str(), stop,
      ended ? "" : ", NOT ended with status 0");
  return ended ? 0 : 1;
}

std::string shelfList(int count) {
  std::vector<tavrin::ShelfItem> items(count);
  for (int i = 0; i < count; ++i) {
    auto& item = items[i];
    const auto n = std::to_string(i);
    item.id = "5E1F0C2A-8B7D-4E21-9C3B-" + std::string(12 - n.size(), '0') + n;
    item.preview = std::string(200, 'a' + i % 26);
    item.bytes = 200;
    item.from = "Pixel";
    item.fromKind = "phone";
    item.at = 1765700000.25 + i;
    item.print = "d92743ef07799a9d";
  }
  return tavrin::ServerMessage(tavrin::ServerMessage::Shelf{"evil", std::move(items), std::nullopt})
      .encode()
      .value_or("");
}

int peerLists(const Options& options) {
  using platform::fake::ScriptedWebSocket;
  auto timeline = tavrin::ManualTimeline::make();
  auto main = tavrin::ManualQueue::make("main", timeline);
  auto files = tavrin::ManualQueue::make("files", timeline);
  auto dialer = std::make_shared<platform::fake::WebSocketDialer>();
  auto store = std::make_shared<tavrin::test::RecordingPeerStore>();
  store->add("evil", "Evil", "100.64.0.7", 5290, "pass-a");
  auto links = qel::PeerLinks::make({main,
                                     files,
                                     std::make_shared<tavrin::ManualClock>(timeline),
                                     dialer,
                                     store,
                                     nullptr,
                                     "0123456789abcdef0123456789abcdef",
                                     {},
                                     {}});
  links->start();
  timeline->runDue();
  auto socket = dialer->last();
  if (!socket) return std::fprintf(stderr, "the peer was not dialled\n"), 1;
  socket->ready();
  timeline->runDue();
  // The message as it arrives, held throughout as a socket's buffer would.
  const auto list = shelfList(options.items);
  // What making the message took is this program's, not the links'.
  platform::giveBackFreedMemory();
  Resident resident;
  resident.begin();
  std::string after;
  for (int i = 1; i <= 3; ++i) {
    socket->receiveText(list);
    timeline->runDue();
    char line[48];
    std::snprintf(line, sizeof line, "%s%.1f", i > 1 ? ", " : "", mib(statusKiB("VmRSS:")));
    after += line;
  }
  resident.end();
  std::this_thread::sleep_for(std::chrono::duration<double>(options.settle));
  resident.settled();
  const auto shown = links->remotes();
  const auto heap = mallinfo2();
  std::printf(
      "peers     3 lists of %d items (%.1f MiB each), %zu kept; after each list %s MiB; %s; heap in use %.1f MiB, free "
      "%.1f\n",
      options.items, mib(long(list.size() / 1024)), shown.empty() ? 0 : shown.front().items.size(), after.c_str(),
      resident.text().c_str(), mib(long((heap.uordblks + heap.hblkhd) / 1024)), mib(long(heap.fordblks / 1024)));
  links->stop();
  timeline->runDue();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string part, standInKind;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--seconds="))
      options.seconds = std::stod(arg.substr(10));
    else if (arg.starts_with("--settle="))
      options.settle = std::stod(arg.substr(9));
    else if (arg.starts_with("--items="))
      options.items = std::stoi(arg.substr(8));
    else if (arg.starts_with("--batch="))
      options.batch = std::max(1, std::stoi(arg.substr(8)));
    else if (arg.starts_with("--part="))
      part = arg.substr(7);
    else if (arg.starts_with("--stand-in="))
      standInKind = arg.substr(11);
    else
      rest.push_back(arg);
  }
  if (!standInKind.empty()) {
    if (rest.size() != 3) return 2;
    return standIn(standInKind, rest[0], std::stod(rest[1]), std::max(1, std::stoi(rest[2])));
  }
  if (!part.empty()) {
    // As the host's start sets its heap.
    platform::keepFewHeaps();
    platform::mapLargeBlocksApart();
    if (part == "peers") return peerLists(options);
    if (part == "ibus-host") return hostFlood(options);
    return busFlood(part, options);
  }
  std::printf("load %s\n", loadAverage().c_str());
  std::fflush(stdout);
  int failed = 0;
  for (const char* each : {"ibus", "ibus-host", "fcitx", "peers"}) {
    std::vector<std::string> args{"--part=" + std::string(each), "--seconds=" + std::to_string(options.seconds),
                                  "--settle=" + std::to_string(options.settle),
                                  "--items=" + std::to_string(options.items),
                                  "--batch=" + std::to_string(options.batch)};
    std::vector<char*> argv2{argv[0]};
    for (auto& arg : args) argv2.push_back(arg.data());
    argv2.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv2.data(), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed = 1;
  }
  std::printf("load %s\n", loadAverage().c_str());
  return failed;
}
