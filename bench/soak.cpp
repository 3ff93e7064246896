// The host under a long run and under floods, in this process on loopback
// with the synthetic screen and the real encoder:
//
//   bench_soak [--cycles=N] [--sessions=N] [--settle=S] [--flood-seconds=S] [--floods=kind,...]
//              [--fetches=N] [--shelf-floods] [--heap-as-is] [--arenas=N] [--mmap-from=KiB] [--by-mapping]
//
// 1. N connect/upgrade/close cycles (default 10,000), then N device sessions
//    (default 100) that authenticate and stream, acknowledging, for a second
//    each; the host's resident memory (VmRSS) and heap in use after the
//    first hundred cycles, after the cycles, after the sessions and
//    (--settle) S seconds later; with --by-mapping, which mappings grew
//    (files by path, anonymous memory by the size of its reservation).
// 2. For each device message kind, one device floods it for S seconds
//    (default 5) while another thread reads and acknowledges; the log lines
//    the flood caused and how long the host then took to answer a ping
//    (only the kinds named by --floods, when given).
// 3. With --fetches=N, a shelf connection that stops reading asks N times
//    for one 9.7 MB picture and N times for one file; the host's resident
//    memory and open descriptors before, every 2,000 fetches and after the
//    connection closed, and whether a new shelf connection is answered
//    each time.
//
// 4. With --shelf-floods, floods on shelf connections opened with the token:
//    many connections with shelf changes sent to each, a mix of puts and
//    pins, tiny uploads beside a stalled one, and large pictures; for each the
//    host's resident memory, descriptors and log lines before, right after the
//    flood and 5 s later.
//
// The host runs in a child process of its own, so its figures hold only
// what the host keeps: the devices' buffers and threads, made and dropped
// session after session, stay in this process. The child answers requests
// for its figures on a socket pair. Its log lines go to a counter, not to
// the terminal.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/heap_setup.h"
#include "core/client_message.h"
#include "core/clip_image.h"
#include "core/file_chunk.h"
#include "core/log.h"
#include "core/server_message.h"
#include "core/video_frame.h"
#include "host/host_app.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/loopback_device.h"
#include "tests/support/loopback_link.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/temp_home.h"

namespace {

using tavrin::ClientMessage;
using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

// Resident memory and what of it malloc has handed out and not had back: a
// resident size that grows while the heap in use does not is the allocator
// keeping freed pages, not the host keeping objects.
struct Memory {
  long resident = 0;  // KiB
  long files = 0;     // KiB of it mapped from files: code and tables of the libraries in use
  long anon = 0;      // KiB of it anonymous: heaps, thread stacks
  long heap = 0;      // KiB
  long faults = 0;    // pages touched for the first time (or again after giving them back)

  static Memory now() {
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) memory.resident = std::stol(line.substr(6));
      if (line.rfind("RssFile:", 0) == 0) memory.files = std::stol(line.substr(8));
      if (line.rfind("RssAnon:", 0) == 0) memory.anon = std::stol(line.substr(8));
    }
    const auto info = mallinfo2();
    memory.heap = static_cast<long>((info.uordblks + info.hblkhd) / 1024);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    memory.faults = usage.ru_minflt;
    return memory;
  }
  std::string line() const {
    return std::to_string(resident) + " " + std::to_string(files) + " " + std::to_string(anon) + " " +
           std::to_string(heap) + " " + std::to_string(faults);
  }
  static Memory parse(const std::string& line) {
    Memory memory;
    std::istringstream(line) >> memory.resident >> memory.files >> memory.anon >> memory.heap >> memory.faults;
    return memory;
  }
  std::string text() const {
    return "VmRSS " + std::to_string(resident) + " KiB (" + std::to_string(files) + " KiB of files, " +
           std::to_string(anon) + " KiB anonymous, heap in use " + std::to_string(heap) + " KiB)";
  }
  std::string growthSince(const Memory& before) const {
    char text[160];
    std::snprintf(text, sizeof text, "%+ld KiB resident (%+ld KiB files, %+ld KiB anonymous), %+ld KiB heap in use",
                  resident - before.resident, files - before.files, anon - before.anon, heap - before.heap);
    return text;
  }
};

// Resident KiB by mapping: files by path; anonymous memory by what it
// most likely is, from the size of its reservation (a malloc heap of a
// thread reserves 64 MiB, a thread stack 8 MiB and a guard page).
std::map<std::string, long> residentByMapping() {
  std::map<std::string, long> resident;
  std::ifstream smaps("/proc/self/smaps");
  std::string line, name;
  unsigned long start = 0, end = 0;
  while (std::getline(smaps, line)) {
    if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && line.find(' ') != std::string::npos &&
        line.find(':') > line.find(' ')) {
      const size_t path = line.find('/');
      const size_t bracket = line.find('[');
      if (path != std::string::npos) {
        name = line.substr(path);
      } else if (bracket != std::string::npos) {
        name = line.substr(bracket);
      } else {
        name = "anonymous, " + std::to_string((end - start) / 1024) + " KiB mapped";
      }
    } else if (line.rfind("Rss:", 0) == 0) {
      resident[name] += std::stol(line.substr(4));
    }
  }
  return resident;
}

// The mappings that grew by at least `least` KiB.
void printGrowth(const std::map<std::string, long>& before, const std::map<std::string, long>& after, long least) {
  std::map<std::string, long> growth;
  for (const auto& [name, kib] : after) growth[name] += kib;
  for (const auto& [name, kib] : before) growth[name] -= kib;
  for (const auto& [name, kib] : growth)
    if (kib >= least || kib <= -least) std::printf("    %+6ld KiB  %s\n", kib, name.c_str());
}

std::string textOption(int argc, char** argv, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return argv[i] + prefix.size();
  }
  return {};
}

double option(int argc, char** argv, const std::string& name, double fallback) {
  const std::string text = textOption(argc, argv, name);
  return text.empty() ? fallback : std::stod(text);
}

// The first lines of each flood are shown.
constexpr int64_t keptLines = 5;

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One line without its end; false at the end of input.
bool readLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

// Open descriptors of this process.
long descriptors() {
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Puts a picture of about 9.7 MB and a file of 1 MiB on the host's shelf:
// "<picture id> <file id> <picture bytes>", or "none".
std::string fillShelf(qel::api::ShelfAccess& shelf, const std::filesystem::path& folder) {
  const auto picture = shelf.putPicture(tavrin::test::padPNG(tavrin::test::makePicture({}), 9'700'000), "bench", "mac");
  const auto source = folder / "fetched.bin";
  std::ofstream(source, std::ios::binary) << std::string(1 << 20, 'f');
  const auto file = shelf.putFile(source, "fetched.bin", "bench", "mac", true);
  if (!picture || !file) return "none";
  return picture->id + " " + file->id + " " + std::to_string(picture->bytes);
}

// The child's side: sets up the heaps as the host's own start does, runs
// the host and answers one request per line until the socket closes:
// "memory" gives Memory::line(); "mappings" gives "KiB name" lines and
// "end"; "mark" forgets the log lines so far and gives "ok"; "lines" gives
// the count since the mark, the first of them and "end"; "descriptors"
// the number of open descriptors; "shelf" puts what the fetches ask for on
// the shelf (fillShelf).
int runHost(int fd, int argc, char** argv) {
  tavrin::bench::setUpHeaps(argc, argv);
  std::mutex mutex;
  int64_t lines = 0;
  std::vector<std::string> kept;
  tavrin::Log::setSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    if (++lines <= keptLines) kept.emplace_back(line);
  });
  tavrin::test::TempHome home;
  // A display name no X server answers: the synthetic screen, input posted nowhere.
  auto environment = std::make_shared<platform::linux::Environment>(home.paths(), ":65003");
  qel::app::HostApp app(qel::app::HostApp::Setup{{0, true}, environment, {}, 4});
  const uint16_t port = tavrin::test::startOnLoopback(app);
  qel::TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  if (port == 0 || !writeAll(fd, std::to_string(port) + "\n" + store.token().value_or("") + "\n")) {
    app.stop();
    return 1;
  }
  std::string request;
  while (readLine(fd, request)) {
    std::string answer;
    if (request == "memory") {
      answer = Memory::now().line() + "\n";
    } else if (request == "mappings") {
      for (const auto& [name, kib] : residentByMapping()) answer += std::to_string(kib) + " " + name + "\n";
      answer += "end\n";
    } else if (request == "fds") {
      long open = 0;
      for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
      answer = std::to_string(open) + "\n";
    } else if (request == "mark") {
      std::lock_guard lock(mutex);
      lines = 0;
      kept.clear();
      answer = "ok\n";
    } else if (request == "lines") {
      std::lock_guard lock(mutex);
      answer = std::to_string(lines) + "\n";
      for (const auto& line : kept) answer += line + "\n";
      answer += "end\n";
    } else if (request == "descriptors") {
      answer = std::to_string(descriptors()) + "\n";
    } else if (request == "shelf") {
      answer = fillShelf(*app.kit().shelfAccess(), home.root()) + "\n";
    }
    if (!writeAll(fd, answer)) break;
  }
  app.stop();
  return 0;
}

// The host in its child process, seen from the devices' side.
struct Host {
  pid_t pid = -1;
  int fd = -1;
  uint16_t port = 0;
  std::string token;

  // Call before any thread exists: the child starts from a copy of this
  // process. Returns in the child only to end it with the status given.
  static std::optional<int> start(Host& host, int argc, char** argv) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("no socket pair");
    host.pid = ::fork();
    if (host.pid < 0) throw std::runtime_error("no child");
    if (host.pid == 0) {
      ::close(pair[0]);
      return runHost(pair[1], argc, argv);
    }
    ::close(pair[1]);
    host.fd = pair[0];
    std::string port;
    if (!readLine(host.fd, port) || !readLine(host.fd, host.token) || port.empty()) throw std::runtime_error("no link");
    host.port = static_cast<uint16_t>(std::stoi(port));
    return std::nullopt;
  }

  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  // The child stops at the end of its input.
  ~Host() {
    if (fd >= 0) ::close(fd);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }

  std::vector<std::string> ask(const std::string& request, bool untilEnd) {
    std::vector<std::string> answer;
    if (!writeAll(fd, request + "\n")) throw std::runtime_error("the host has gone");
    std::string line;
    while (readLine(fd, line)) {
      if (untilEnd && line == "end") return answer;
      answer.push_back(line);
      if (!untilEnd) return answer;
    }
    throw std::runtime_error("the host has gone");
  }
  Memory memory() { return Memory::parse(ask("memory", false).front()); }
  long descriptors() { return std::stol(ask("descriptors", false).front()); }
  std::map<std::string, long> mappings() {
    std::map<std::string, long> resident;
    for (const auto& line : ask("mappings", true)) {
      const size_t space = line.find(' ');
      resident[line.substr(space + 1)] = std::stol(line.substr(0, space));
    }
    return resident;
  }

  // Reads block until the socket is shut down: a timed-out read would end
  // the stream.
  // A shelf connection: its hello, and the list that answers it.
  bool shelfHello(tavrin::test::Device& device) {
    if (!device.connect("127.0.0.1", port)) return false;
    device.sendText(*ClientMessage(ClientMessage::ShelfHello{token}).encode());
    const auto list = device.read();
    return std::holds_alternative<std::string>(list) &&
           std::get<std::string>(list).find("\"shelf\"") != std::string::npos;
  }
  // Whether a new shelf connection is answered within `limit` seconds; a
  // host that no longer accepts leaves the device waiting, so it is cut off.
  bool answersNewConnection(double limit) {
    tavrin::test::Device device;
    std::atomic<bool> done{false};
    bool answered = false;
    std::thread probe([&] {
      answered = shelfHello(device);
      done = true;
    });
    const auto start = Steady::now();
    while (!done && seconds(start) < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) ::shutdown(device.ws.next_layer().native_handle(), SHUT_RDWR);
    probe.join();
    return answered && done;
  }

  bool greet(tavrin::test::Device& device) {
    if (!device.connect("127.0.0.1", port)) return false;
    tavrin::ClientHello hello;
    hello.token = token;
    hello.config = {640, 2, 30};
    device.sendText(*ClientMessage(ClientMessage::Hello{hello}).encode());
    return true;
  }
};

// Reads until `stop` or an error, acknowledging every frame unless told not
// to (a flood writes on the socket meanwhile, and one socket takes one writer
// at a time); counts pongs.
struct Reader {
  std::atomic<bool> stop{false};
  std::atomic<bool> acknowledges{true};
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> pongs{0};
  std::thread thread;

  explicit Reader(tavrin::test::Device& device) {
    thread = std::thread([this, &device] {
      while (!stop) {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        device.ws.read(buffer, ec);
        if (ec) return;
        const auto* data = static_cast<const uint8_t*>(buffer.data().data());
        if (device.ws.got_binary()) {
          if (auto frame = tavrin::VideoFrame::decode({data, buffer.size()})) {
            ++frames;
            if (!acknowledges) continue;
            device.ws.text(true);
            boost::beast::error_code ignored;
            device.ws.write(boost::asio::buffer(*ClientMessage(ClientMessage::Ack{frame->seq}).encode()), ignored);
          }
        } else if (const std::string_view text(reinterpret_cast<const char*>(data), buffer.size());
                   text.find("\"pong\"") != std::string_view::npos) {
          const auto message = tavrin::ServerMessage::decode(text);
          const auto* pong = message ? message->as<tavrin::ServerMessage::Pong>() : nullptr;
          if (pong && pong->ts < 0) ++pongs;
        }
      }
    });
  }
  ~Reader() {
    stop = true;
    thread.join();
  }
};

void soak(Host& host, int cycles, int sessions, double settle, bool byMapping) {
  // The baseline: after the first hundred cycles, or before anything when
  // there are fewer.
  Memory afterHundred = host.memory();
  auto mappingsAfterHundred = host.mappings();
  const auto start = Steady::now();
  for (int i = 0; i < cycles; ++i) {
    tavrin::test::Device device;
    if (!device.connect("127.0.0.1", host.port)) {
      std::printf("cycle %d: could not connect\n", i);
      continue;
    }
    boost::beast::error_code ec;
    device.ws.close(boost::beast::websocket::close_code::normal, ec);
    if (i + 1 == 100) {
      afterHundred = host.memory();
      mappingsAfterHundred = host.mappings();
    }
  }
  const Memory afterCycles = host.memory();
  std::printf("%d connect/upgrade/close cycles in %.1f s: %s after 100, %s after all (%s)\n", cycles, seconds(start),
              afterHundred.text().c_str(), afterCycles.text().c_str(), afterCycles.growthSince(afterHundred).c_str());
  int64_t frames = 0;
  Memory afterFirst;
  const long faultsBefore = host.memory().faults;
  for (int i = 0; i < sessions; ++i) {
    tavrin::test::Device device;
    if (!host.greet(device)) continue;
    {
      Reader reader(device);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      frames += reader.frames;
      reader.stop = true;
      boost::beast::error_code ec;
      device.ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_receive, ec);
    }
    boost::beast::error_code ec;
    device.ws.next_layer().close(ec);
    if (i == 0) afterFirst = host.memory();
  }
  const Memory afterSessions = host.memory();
  std::printf(
      "%d device sessions of 1 s, %lld frames, %ld page faults: %s after the first, %s after all (%s since the first); "
      "%s since 100 cycles\n",
      sessions, static_cast<long long>(frames), afterSessions.faults - faultsBefore, afterFirst.text().c_str(),
      afterSessions.text().c_str(), afterSessions.growthSince(afterFirst).c_str(),
      afterSessions.growthSince(afterHundred).c_str());
  if (settle > 0) {
    // Past the time-outs: what is still held then is kept for good.
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const Memory settled = host.memory();
    std::printf("%.0f s later: %s (%s since 100 cycles)\n", settle, settled.text().c_str(),
                settled.growthSince(afterHundred).c_str());
  }
  if (byMapping) {
    std::printf("growth by mapping since 100 cycles (64 KiB or more):\n");
    printGrowth(mappingsAfterHundred, host.mappings(), 64);
  }
}

std::vector<std::pair<std::string, std::function<ClientMessage(int)>>> floods() {
  using M = ClientMessage;
  return {
      {"config",
       [](int i) {
         return M{M::Config{{320 + 2 * (i % 300), 1.0 + i % 5, 30}}};
       }},
      {"refresh", [](int) { return M{M::Refresh{}}; }},
      {"moveTo",
       [](int i) {
         return M{M::MoveTo{(i % 1000) / 1000.0, 0.5}};
       }},
      {"move",
       [](int i) {
         return M{M::Move{i % 2 ? 10.0 : -10.0, 1}};
       }},
      {"scroll",
       [](int i) {
         return M{M::Scroll{0, i % 2 ? 10000.0 : -10000.0, tavrin::ScrollPhase::changed}};
       }},
      {"key",
       [](int i) {
         return M{M::Key{static_cast<uint16_t>(i % 50), i % 2 == 0, false, {}}};
       }},
      {"text", [](int) { return M{M::Text{"hello"}}; }},
      {"setLayout",
       [](int i) { return M{M::SetLayout{i % 2 ? tavrin::KeyboardLayoutKind::jis : tavrin::KeyboardLayoutKind::us}}; }},
      {"clipboard", [](int i) { return M{M::Clipboard{std::string(1 + i % 500, 'x')}}; }},
      {"clipboardImages", [](int i) { return M{M::ClipboardImages{i % 2 == 0}}; }},
      {"clipboardSharing", [](int i) { return M{M::ClipboardSharing{i % 2 == 0}}; }},
      {"audio", [](int i) { return M{M::Audio{i % 2 ? 128 : 0}}; }},
      {"soundPaused", [](int i) { return M{M::SoundPaused{i % 2 == 0}}; }},
      {"display", [](int i) { return M{M::Display{static_cast<uint32_t>(i % 3)}}; }},
      {"fit",
       [](int i) {
         return M{M::Fit{tavrin::FitSize{400.0 + i % 7, 800, 3}}};
       }},
      {"curtain",
       [](int i) {
         return M{M::Curtain{i % 2 == 0, false}};
       }},
      {"ping", [](int i) { return M{M::Ping{static_cast<double>(i)}}; }},
      {"hello", [](int) { return M{M::Hello{}}; }},
  };
}

void flood(Host& host, double floodSeconds, const std::string& only) {
  for (const auto& [kind, make] : floods()) {
    if (!only.empty() && ("," + only + ",").find("," + kind + ",") == std::string::npos) continue;
    tavrin::test::Device device;
    if (!host.greet(device)) continue;
    Reader reader(device);
    reader.acknowledges = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    host.ask("mark", false);
    int64_t sent = 0;
    const auto start = Steady::now();
    std::vector<std::string> burst;
    while (seconds(start) < floodSeconds) {
      burst.clear();
      for (int i = 0; i < 500; ++i) burst.push_back(*make(static_cast<int>(sent + i)).encode());
      if (!device.sendTextsAtOnce(burst)) break;
      sent += 500;
    }
    // How long the host takes to answer once the flood has been sent.
    const auto asked = Steady::now();
    device.sendTextsAtOnce({*ClientMessage(ClientMessage::Ping{-1}).encode()});
    const int64_t pongsBefore = reader.pongs;
    while (reader.pongs == pongsBefore && seconds(asked) < 60)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double answer = seconds(asked);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto lines = host.ask("lines", true);
    const int64_t floodLines = lines.empty() ? 0 : std::stoll(lines.front());
    std::printf("%-17s %9lld messages in %.1f s, %4lld log lines, ping answered %.3f s after\n", kind.c_str(),
                static_cast<long long>(sent), floodSeconds, static_cast<long long>(floodLines), answer);
    for (size_t i = 1; i < lines.size(); ++i) std::printf("    %s\n", lines[i].c_str());
    reader.stop = true;
    boost::beast::error_code ec;
    device.ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }
}

// One shelf connection stops reading and asks `count` times for the
// picture and `count` times for the file, in bursts.
void fetchFlood(Host& host, int count) {
  const auto shelf = host.ask("shelf", false).front();
  std::istringstream words(shelf);
  std::string pictureID, fileID;
  long pictureBytes = 0;
  if (!(words >> pictureID >> fileID >> pictureBytes)) {
    std::printf("fetch flood: the shelf did not take the picture and the file\n");
    return;
  }
  auto figures = [&](const char* when) {
    const Memory memory = host.memory();
    const long open = host.descriptors();
    const bool accepts = host.answersNewConnection(5);
    std::printf("  %-28s VmRSS %7ld KiB, %5ld descriptors, a new connection %s\n", when, memory.resident, open,
                accepts ? "answered" : "NOT answered within 5 s");
    return std::make_pair(memory, open);
  };
  std::printf(
      "fetch flood: %d fetches of a %ld-byte picture and %d of a 1 MiB file on a connection that reads "
      "nothing\n",
      count, pictureBytes, count);
  const auto [before, openBefore] = figures("before");
  long most = before.resident, mostOpen = openBefore;
  host.ask("mark", false);
  {
    tavrin::test::Device device;
    // A small receive buffer: the host soon has more than the network takes.
    if (!device.connect("127.0.0.1", host.port, "", 16 * 1024)) return;
    device.sendText(*ClientMessage(ClientMessage::ShelfHello{host.token}).encode());
    const auto start = Steady::now();
    int sent = 0;
    for (const auto& id : {pictureID, fileID}) {
      const auto fetch = *ClientMessage(ClientMessage::ShelfFetch{id}).encode();
      for (int done = 0; done < count;) {
        const int burst = std::min(500, count - done);
        if (!device.sendTextsAtOnce(std::vector<std::string>(size_t(burst), fetch))) {
          std::printf("  the host closed the connection after %d fetches\n", sent);
          break;
        }
        done += burst;
        sent += burst;
        if (sent % 2000 == 0) {
          const auto [memory, open] = figures((std::to_string(sent) + " fetches sent").c_str());
          most = std::max(most, memory.resident);
          mostOpen = std::max(mostOpen, open);
        }
      }
    }
    std::printf("  %d fetches sent in %.1f s\n", sent, seconds(start));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [memory, open] = figures("2 s after the last");
    most = std::max(most, memory.resident);
    mostOpen = std::max(mostOpen, open);
    boost::beast::error_code ec;
    device.ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto lines = host.ask("lines", true);
  figures("2 s after it closed");
  std::printf("  most: %+ld KiB resident, %+ld descriptors over before\n", most - before.resident,
              mostOpen - openBefore);
  std::printf("  %s log lines, the first:\n", lines.empty() ? "0" : lines.front().c_str());
  for (size_t i = 1; i < lines.size(); ++i) std::printf("    %s\n", lines[i].c_str());
}

// A device's shelf connection, opened with the token, whose messages are
// read and dropped.
struct Shelf {
  tavrin::test::Device device;
  std::unique_ptr<Reader> reader;
  bool open(Host& host, bool read) {
    if (!device.connect("127.0.0.1", host.port)) return false;
    device.sendText(*ClientMessage(ClientMessage::ShelfHello{host.token}).encode());
    if (read) {
      reader = std::make_unique<Reader>(device);
      reader->acknowledges = false;
    }
    return true;
  }
  ~Shelf() {
    boost::beast::error_code ec;
    device.ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    reader.reset();
    device.ws.next_layer().close(ec);
  }
};

struct Figures {
  long resident = 0;  // KiB
  long fds = 0;
  long long lines = 0;
  static Figures of(Host& host) {
    Figures figures;
    figures.resident = host.memory().resident;
    figures.fds = std::stol(host.ask("fds", false).front());
    const auto lines = host.ask("lines", true);
    figures.lines = lines.empty() ? 0 : std::stoll(lines.front());
    return figures;
  }
  std::string text() const {
    return std::to_string(resident / 1024) + " MB, " + std::to_string(fds) + " fds, " + std::to_string(lines) +
           " lines";
  }
};

void shelfFlood(Host& host, const std::string& what, const std::function<std::string()>& flood) {
  host.ask("mark", false);
  const Figures before = Figures::of(host);
  const auto start = Steady::now();
  const std::string sent = flood();
  const double took = seconds(start);
  const Figures during = Figures::of(host);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const Figures after = Figures::of(host);
  std::printf("%-12s %s in %.1f s\n  before: %s\n  during: %s\n  5 s after: %s\n", what.c_str(), sent.c_str(), took,
              before.text().c_str(), during.text().c_str(), after.text().c_str());
  const auto lines = host.ask("lines", true);
  for (size_t i = 1; i < lines.size(); ++i) std::printf("    %s\n", lines[i].c_str());
}

void shelfFloods(Host& host, double floodSeconds) {
  using M = ClientMessage;
  const auto text = [](const M& message) { return *message.encode(); };
  // Many connections with the token, then shelf changes that go to each.
  shelfFlood(host, "connections", [&] {
    std::vector<std::unique_ptr<Shelf>> shelves;
    int opened = 0;
    for (int i = 0; i < 500; ++i) {
      auto shelf = std::make_unique<Shelf>();
      if (shelf->open(host, false)) ++opened;
      shelves.push_back(std::move(shelf));
    }
    std::vector<std::string> changes;
    for (int i = 0; i < 100; ++i) changes.push_back(text(M::ShelfPutText{"change " + std::to_string(i), "Bench"}));
    shelves.front()->device.sendTextsAtOnce(changes);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return std::to_string(opened) + " connections, 100 shelf changes";
  });
  // Puts and pins, each line of them different.
  shelfFlood(host, "log", [&] {
    Shelf shelf;
    if (!shelf.open(host, true)) return std::string("no connection");
    int64_t sent = 0;
    const auto start = Steady::now();
    while (seconds(start) < floodSeconds) {
      std::vector<std::string> burst;
      for (int i = 0; i < 250; ++i) {
        burst.push_back(text(M::ShelfPutText{std::string(1 + (sent + i) % 300, 'x'), "Bench"}));
        burst.push_back(text(M::ShelfPin{"00000000-0000-4000-8000-000000000001", i % 2 == 0}));
      }
      if (!shelf.device.sendTextsAtOnce(burst)) break;
      sent += 500;
    }
    return std::to_string(sent) + " puts and pins";
  });
  // A stalled 50 MiB upload beside a swarm of tiny ones.
  shelfFlood(host, "uploads", [&] {
    Shelf stalled, swarm;
    if (!stalled.open(host, true) || !swarm.open(host, true)) return std::string("no connection");
    stalled.device.sendText(text(M::ShelfPutFile{1, "Bench", "stalled.bin", 50 << 20, false}));
    int64_t sent = 0;
    const auto start = Steady::now();
    while (seconds(start) < floodSeconds) {
      const auto transfer = static_cast<uint32_t>(sent + 2);
      swarm.device.sendText(
          text(M::ShelfPutFile{transfer, "Bench", "tiny " + std::to_string(sent) + ".txt", 8, false}));
      const std::string content = std::to_string(10000000 + sent);
      swarm.device.sendBinary(
          tavrin::FileChunk{transfer, 0, 1, tavrin::Bytes(content.begin(), content.end())}.encoded());
      ++sent;
    }
    return std::to_string(sent) + " tiny uploads";
  });
  // Pictures of 9 MiB, more than the host reads at once.
  shelfFlood(host, "pictures", [&] {
    Shelf shelf;
    if (!shelf.open(host, true)) return std::string("no connection");
    const tavrin::Bytes bytes(9 << 20, 0x5a);
    int sent = 0;
    for (uint32_t transfer = 1; transfer <= 60; ++transfer) {
      shelf.device.sendText(text(M::ShelfPutImage{transfer, "Bench", false}));
      for (const auto& piece : tavrin::ClipImage::chunks(bytes, tavrin::ClipImageFormat::png, transfer))
        shelf.device.sendBinary(piece.encoded());
      ++sent;
    }
    return std::to_string(sent) + " pictures of 9 MiB";
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it stands
  Host host;
  if (const auto childStatus = Host::start(host, argc, argv)) return *childStatus;
  const int cycles = static_cast<int>(option(argc, argv, "cycles", 10000));
  const int sessions = static_cast<int>(option(argc, argv, "sessions", 100));
  const double floodSeconds = option(argc, argv, "flood-seconds", 5);
  const bool byMapping = std::find(argv + 1, argv + argc, std::string("--by-mapping")) != argv + argc;
  if (std::find(argv + 1, argv + argc, std::string("--shelf-floods")) != argv + argc) {
    shelfFloods(host, floodSeconds > 0 ? floodSeconds : 5);
    return 0;
  }
  soak(host, cycles, sessions, option(argc, argv, "settle", 0), byMapping);
  if (floodSeconds > 0) flood(host, floodSeconds, textOption(argc, argv, "floods"));
  if (const int fetches = static_cast<int>(option(argc, argv, "fetches", 0)); fetches > 0) fetchFlood(host, fetches);
  return 0;
}
