#include "tests/support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include <pulse/simple.h>

#include "tests/support/session_bus.h"
#include "tests/support/wait.h"

extern char** environ;

namespace tavrin::test {

namespace {

bool accepts(const std::filesystem::path& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  if (path.size() >= sizeof address.sun_path) {
    close(fd);
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

const char* nameOf(SoundServerKind kind) { return kind == SoundServerKind::pipeWire ? "PipeWire" : "PulseAudio"; }

PulseServer::PulseServer(SoundServerKind kind, std::filesystem::path folder)
    : kind_(kind),
      folder_(std::move(folder)),
      // pipewire-pulse listens in PULSE_RUNTIME_PATH.
      socket_(kind == SoundServerKind::pipeWire ? folder_ / "run" / "native" : folder_ / "native") {}

std::unique_ptr<PulseServer> PulseServer::start(std::string* error, SoundServerKind kind) {
  auto fail = [&](std::string why) -> std::unique_ptr<PulseServer> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  char pattern[] = "/tmp/tavrin-pulse-XXXXXX";
  if (!mkdtemp(pattern)) return fail(std::string("mkdtemp: ") + std::strerror(errno));
  std::unique_ptr<PulseServer> server(new PulseServer(kind, pattern));
  const std::filesystem::path& folder = server->folder_;
  std::error_code ignored;
  for (const char* sub : {"home", "run", "config", "state", "data"}) {
    std::filesystem::create_directory(folder / sub, ignored);
  }
  std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all, ignored);
  if (kind == SoundServerKind::pipeWire) {
    // WirePlumber asks the session bus for the devices it may reserve; a
    // bus of its own keeps it off the user's.
    std::string why;
    server->bus_ = SessionBus::start(&why);
    if (!server->bus_) return fail("no session bus for WirePlumber: " + why);
  } else {
    std::ofstream script(folder / "default.pa");
    std::ofstream late(folder / "late.pa");
    // The routes a desktop's server remembers for its programs, as Debian's
    // default script loads them.
    for (auto* out : {&script, &late}) {
      *out << "load-module module-device-restore\n"
           << "load-module module-stream-restore\n"
           << "load-module module-default-device-restore\n"
           << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << server->socket_.string() << "\n";
    }
    script << "load-module module-null-sink sink_name=" << sink << " rate=48000 channels=2\n";
  }
  if (auto why = server->spawn(); !why.empty()) return fail(why);
  return server;
}

bool PulseServer::ensure(std::unique_ptr<PulseServer>& server, SoundServerKind kind, std::string* error) {
  if (server && server->kind() == kind) return true;
  server.reset();
  server = start(error, kind);
  return server != nullptr;
}

// This process's environment without what would lead the server to the
// user's own session, sound server, display or message bus.
std::vector<std::string> PulseServer::environment() const {
  const std::filesystem::path& folder = folder_;
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "DISPLAY" || name == "HOME" || name.rfind("XDG_", 0) == 0 || name.rfind("PULSE_", 0) == 0 ||
        name.rfind("DBUS_", 0) == 0 || name.rfind("PIPEWIRE_", 0) == 0 || name.rfind("WIREPLUMBER_", 0) == 0 ||
        name.rfind("SPA_", 0) == 0)
      continue;
    out.push_back(entry);
  }
  out.push_back("HOME=" + (folder / "home").string());
  out.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
  out.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
  out.push_back("XDG_STATE_HOME=" + (folder / "state").string());
  out.push_back("XDG_DATA_HOME=" + (folder / "data").string());
  out.push_back("PULSE_RUNTIME_PATH=" + (folder / "run").string());
  out.push_back("PULSE_STATE_PATH=" + (folder / "state").string());
  // PipeWire's programs meet on their private bus; PulseAudio gets no
  // address to reach, so no bus daemon is started on its behalf.
  out.push_back("DBUS_SESSION_BUS_ADDRESS=" + (bus_ ? bus_->address() : "unix:path=" + (folder / "no-bus").string()));
  return out;
}

std::string PulseServer::launch(std::vector<std::string> args, const std::filesystem::path& log, pid_t& pid) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment();
  std::vector<char*> envp;
  for (auto& e : variables) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid = 0;
    return "cannot run " + args[0] + ": " + std::strerror(spawned);
  }
  return {};
}

std::string PulseServer::awaitSocket(const std::filesystem::path& socket, pid_t& pid,
                                     const std::filesystem::path& log) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!accepts(socket)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return log.stem().string() + " ended at start: " + text.substr(text.size() > 600 ? text.size() - 600 : 0);
    }
    if (std::chrono::steady_clock::now() >= deadline) return log.stem().string() + " did not open its socket";
    // Polling a child process's socket, not waiting for a thread of ours.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

std::string PulseServer::spawn() {
  auto why = kind_ == SoundServerKind::pipeWire ? spawnPipeWire() : spawnPulseAudio();
  if (!why.empty()) stop();
  return why;
}

std::string PulseServer::spawnPulseAudio() {
  const auto log = folder_ / "pulseaudio.log";
  const auto script = folder_ / (speakersAfter_ < 0 ? "default.pa" : "late.pa");
  if (auto why = launch({"pulseaudio", "-n", "-F", script.string(), "--daemonize=no", "--system=no",
                         "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"},
                        log, pid_);
      !why.empty())
    return why;
  if (auto why = awaitSocket(socket_, pid_, log); !why.empty() || speakersAfter_ < 0) return why;
  return awaitSpeakers();
}

std::string PulseServer::awaitSpeakers() {
  // The late speakers of a restart: the scene itself, the server answering
  // meanwhile.
  if (speakersAfter_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(speakersAfter_));
  // The speakers, made through the pulse protocol as a user's pactl makes
  // them, with the priority of a sound card's output: WirePlumber makes the
  // output of the highest priority the default, as it does on a desktop,
  // so no sink of a test's (or the tap's) takes that place by itself.
  if (!loadSpeakers()) return "the server made no null sink";
  for (const auto& other : lateOthers_) {
    if (!pactl({"load-module", "module-null-sink", "sink_name=" + other, "rate=48000", "channels=2"}))
      return "the server made no " + other;
  }
  speakersAt_ = std::chrono::steady_clock::now();
  if (!waitUntil([&] { return pactl({"get-default-sink"}).value_or("") == std::string(sink) + "\n"; }, 20))
    return "the null sink did not become the default output";
  // Just started, pipewire-pulse may still refuse a stream now and then
  // (an input/output error): ready once it takes one.
  if (!waitUntil([&] { return record() != nullptr; }, 20)) return "the server takes no stream";
  return {};
}

std::string PulseServer::spawnPipeWire() {
  const auto daemonLog = folder_ / "pipewire.log";
  if (auto why = launch({"pipewire"}, daemonLog, pipewirePid_); !why.empty()) return why;
  if (auto why = awaitSocket(folder_ / "run" / "pipewire-0", pipewirePid_, daemonLog); !why.empty()) return why;
  if (auto why = launch({"wireplumber"}, folder_ / "wireplumber.log", wireplumberPid_); !why.empty()) return why;
  const auto pulseLog = folder_ / "pipewire-pulse.log";
  if (auto why = launch({"pipewire-pulse"}, pulseLog, pid_); !why.empty()) return why;
  if (auto why = awaitSocket(socket_, pid_, pulseLog); !why.empty()) return why;
  return awaitSpeakers();
}

bool PulseServer::restart() {
  stop();
  std::error_code ignored;
  std::filesystem::remove(socket_, ignored);
  const auto why = spawn();
  // The test's assertion shows only that it failed.
  if (!why.empty()) std::fprintf(stderr, "the sound server did not start again: %s\n", why.c_str());
  return why.empty();
}

bool PulseServer::restartWithLateSpeakers(double speakersAfter, std::chrono::steady_clock::time_point* appeared) {
  speakersAfter_ = speakersAfter;
  const bool started = restart();
  speakersAfter_ = -1;
  if (appeared) *appeared = speakersAt_;
  return started;
}

bool PulseServer::restartWithLateOutputs(double after, const std::vector<std::string>& others,
                                         std::chrono::steady_clock::time_point* appeared) {
  lateOthers_ = others;
  const bool started = restartWithLateSpeakers(after, appeared);
  lateOthers_.clear();
  return started;
}

std::optional<std::string> PulseServer::moduleOf(const std::string& name) const {
  // "<index>\tmodule-null-sink\tsink_name=<name> ..."
  const auto modules = pactl({"list", "short", "modules"});
  if (!modules) return std::nullopt;
  std::istringstream lines(*modules);
  std::string line;
  const std::string argument = "sink_name=" + name;
  std::optional<std::string> index;
  while (std::getline(lines, line)) {
    const auto at = line.find(argument);
    if (at != std::string::npos && (at + argument.size() == line.size() || line[at + argument.size()] == ' ' ||
                                    line[at + argument.size()] == '\t'))
      index = line.substr(0, line.find('\t'));
  }
  return index;
}

bool PulseServer::loadSpeakers() const {
  std::vector<std::string> arguments{"load-module", "module-null-sink", std::string("sink_name=") + sink, "rate=48000",
                                     "channels=2"};
  if (kind_ == SoundServerKind::pipeWire) {
    arguments.push_back("sink_properties=\"priority.session=1000 priority.driver=1000\"");
  } else {
    // PulseAudio ranks a sound card's output above a virtual one by its
    // class, and makes it the default output when it comes.
    arguments.push_back("sink_properties=\"device.class=sound device.form_factor=internal\"");
  }
  return pactl(arguments).has_value();
}

bool PulseServer::remakeSpeakers() const {
  const auto index = moduleOf(sink);
  if (!index || !pactl({"unload-module", *index})) return false;
  const auto gone = [&] {
    const auto names = sinks();
    return std::find(names.begin(), names.end(), sink) == names.end();
  };
  if (!waitUntil(gone, 20) || !loadSpeakers()) return false;
  const auto named = [&] { return pactl({"get-default-sink"}).value_or("") == std::string(sink) + "\n"; };
  return waitUntil(named, 20) || makeDefault(sink);
}

bool PulseServer::makeDefault(const std::string& sink) const {
  const auto named = [&] {
    auto now = pactl({"get-default-sink"});
    return now && now->substr(0, now->find_last_not_of('\n') + 1) == sink;
  };
  for (int choice = 0; choice < 5; ++choice) {
    if (!pactl({"set-default-sink", sink})) return false;
    if (waitUntil(named, 4)) return true;
  }
  return false;
}

std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> args = {"pactl", "--server=" + server()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "pactl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const auto got = read(out[0], buffer, sizeof buffer);
      if (got > 0) {
        text.append(buffer, size_t(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(out[0]);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

std::vector<std::string> PulseServer::sinks() const {
  std::vector<std::string> names;
  const auto text = pactl({"list", "short", "sinks"});
  if (!text) return names;
  size_t start = 0;
  while (start < text->size()) {
    const size_t end = text->find('\n', start);
    const std::string line = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) names.push_back(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}

void PulseServer::freeze() {
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PulseServer::thaw() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void PulseServer::stop() {
  // The pulse protocol's server first: its clients lose their connection
  // at once, as when the whole server ends.
  for (pid_t* pid : {&pid_, &wireplumberPid_, &pipewirePid_}) {
    if (*pid <= 0) continue;
    kill(*pid, SIGTERM);
    // A frozen one ends too.
    kill(*pid, SIGCONT);
    while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *pid = 0;
  }
}

namespace {

// The keys of a TDB database file (PulseAudio's), read as its records lie:
// a header of six 32-bit words (the magic last) before each key.
std::vector<std::string> tdbKeys(const std::string& bytes) {
  constexpr uint32_t liveRecord = 0x26011999;
  std::vector<std::string> keys;
  for (size_t at = 0; at + 24 <= bytes.size(); at += 4) {
    uint32_t magic = 0, keyLength = 0;
    std::memcpy(&magic, bytes.data() + at + 20, 4);
    if (magic != liveRecord) continue;
    std::memcpy(&keyLength, bytes.data() + at + 8, 4);
    if (keyLength == 0 || keyLength > 4096 || at + 24 + keyLength > bytes.size()) continue;
    keys.emplace_back(bytes.data() + at + 24, keyLength);
  }
  return keys;
}

// Every sink name starting with `prefix` in `text`, a monitor's as its sink's.
void namesIn(const std::string& text, const std::string& prefix, std::set<std::string>& names) {
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    size_t end = at + prefix.size();
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                 text[end] == '_' || text[end] == '-'))
      ++end;
    std::string name = text.substr(at, end - at);
    const std::string monitor = ".monitor";
    if (name.size() > monitor.size() && name.compare(name.size() - monitor.size(), monitor.size(), monitor) == 0) {
      name.resize(name.size() - monitor.size());
    }
    names.insert(name);
  }
}

std::string wholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::set<std::string> PulseServer::remembered(const std::string& prefix) const {
  std::set<std::string> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "state", failed)) {
    const std::string file = entry.path().filename().string();
    if (kind_ == SoundServerKind::pulseAudio && file.find("device-volumes") != std::string::npos) {
      for (const auto& key : tdbKeys(wholeFile(entry.path()))) namesIn(key, prefix, names);
    } else if (kind_ == SoundServerKind::pipeWire && file == "restore-stream") {
      namesIn(wholeFile(entry.path()), prefix, names);
    }
  }
  return names;
}

bool PulseServer::holdRestores(int milliseconds) const {
  if (kind_ != SoundServerKind::pipeWire) return false;
  // WirePlumber takes a script of the user's configuration before the
  // system's: the system's own, its restore put off by a timer.
  std::error_code ignored;
  std::string script;
  for (const char* system :
       {"/etc/wireplumber/scripts/restore-stream.lua", "/usr/share/wireplumber/scripts/restore-stream.lua"}) {
    if (std::filesystem::exists(system, ignored)) {
      script = wholeFile(system);
      break;
    }
  }
  const std::string restoring = "  node:connect(\"params-changed\", saveStream)\n  restoreStream(node)\n";
  // Looked for through a string_view: std::string's find, compiled into
  // this file under C++20, would be taken from it by test programs that
  // want only the standard library's (linking the sound library along).
  const auto at = std::string_view(script).find(restoring);
  const auto held = folder_ / "config" / "wireplumber" / "scripts" / "restore-stream.lua";
  std::filesystem::remove(held, ignored);
  if (at == std::string::npos || milliseconds <= 0) return at != std::string::npos;
  script.replace(at, restoring.size(),
                 "  Core.timeout_add(" + std::to_string(milliseconds) + ", function ()\n" + restoring +
                     "    return false\n  end)\n");
  std::filesystem::create_directories(held.parent_path(), ignored);
  std::ofstream out(held);
  out << script;
  return bool(out.flush());
}

std::optional<bool> PulseServer::savedMute(const std::string& sink) const {
  if (kind_ != SoundServerKind::pipeWire) return std::nullopt;
  std::istringstream lines(wholeFile(folder_ / "state" / "wireplumber" / "restore-stream"));
  const std::string key = "Audio/Sink:node.name:" + sink + ":mute=";
  std::string line;
  std::optional<bool> muted;
  while (std::getline(lines, line)) {
    if (line.rfind(key, 0) == 0) muted = line.substr(key.size()) == "true";
  }
  return muted;
}

PulseServer::~PulseServer() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::unique_ptr<PulseServer::Recorder> PulseServer::record(const std::string& source) const {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.fragsize = 480 * 2 * sizeof(float);
  int error = 0;
  pa_simple* stream = pa_simple_new(server().c_str(), "tavrin test", PA_STREAM_RECORD, source.c_str(), "recording",
                                    &spec, nullptr, &attr, &error);
  if (!stream) return nullptr;
  return std::unique_ptr<Recorder>(new Recorder(stream));
}

bool PulseServer::plays(float level, double seconds) const {
  return waitUntil(
      [&] {
        const auto recorder = record();
        const auto heard = recorder ? recorder->read(0.1) : std::vector<float>{};
        if (heard.empty()) return false;
        float peak = 0;
        for (const float s : heard) peak = std::max(peak, std::fabs(s));
        return level == 0 ? peak < 0.001f : std::fabs(peak - level) < 0.05f;
      },
      seconds);
}

PulseServer::Recorder::~Recorder() { pa_simple_free(static_cast<pa_simple*>(stream_)); }

std::vector<float> PulseServer::Recorder::read(double seconds) {
  std::vector<float> samples(size_t(seconds * 48000) * 2);
  int error = 0;
  if (pa_simple_read(static_cast<pa_simple*>(stream_), samples.data(), samples.size() * sizeof(float), &error) < 0)
    return {};
  return samples;
}

}  // namespace tavrin::test
