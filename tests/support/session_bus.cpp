#include "tests/support/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "tests/support/wait.h"

extern char** environ;

namespace tavrin::test {

namespace {

constexpr int addressSeconds = 10;

std::string readLine(int fd, int seconds) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    text.append(buffer, static_cast<size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

// Waits for a started child to end by itself; its exit status, or -1.
int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::unique_ptr<SessionBus> SessionBus::start(std::string* error, const std::filesystem::path& services) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<SessionBus> {
    if (error) *error = why;
    return nullptr;
  };
  auto folder = std::make_unique<TempHome>();
  const auto config = folder->root() / "bus.conf";
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                        << (folder->root() / "bus").string() << "</listen>\n  <auth>EXTERNAL</auth>\n"
                        << (services.empty() ? std::string() : "  <servicedir>" + services.string() + "</servicedir>\n")
                        << ""
                           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return fail("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
  // Nothing of the test's own output: a daemon left behind by a test that
  // crashed would hold it open, and the test runner would wait on it.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string configArgument = "--config-file=" + config.string();
  char* argv[] = {const_cast<char*>("dbus-daemon"),       configArgument.data(),
                  const_cast<char*>("--nofork"),          const_cast<char*>("--nopidfile"),
                  const_cast<char*>("--print-address=3"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    return fail("dbus-daemon could not be started (is the dbus-daemon package installed?)");
  }
  const auto address = readLine(pipe[0], addressSeconds);
  ::close(pipe[0]);
  if (address.empty()) {
    endChild(pid);
    return fail("dbus-daemon gave no address");
  }
  return std::unique_ptr<SessionBus>(new SessionBus(pid, address, std::move(folder)));
}

SessionBus::~SessionBus() { endChild(pid_); }

pid_t spawnWithEnvironment(std::vector<std::string> args, const std::map<std::string, std::string>& environment) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // Looked up in the child's PATH, which lists the system's own programs first.
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

int runWithEnvironment(std::vector<std::string> args, const std::map<std::string, std::string>& environment) {
  const pid_t pid = spawnWithEnvironment(std::move(args), environment);
  return pid < 0 ? -1 : waitFor(pid);
}

void endChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::unique_ptr<IBusDaemon> IBusDaemon::start(const std::string& display, std::string* error, bool xim) {
  auto fail = [error](const std::string& why) -> std::unique_ptr<IBusDaemon> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<IBusDaemon> daemon(new IBusDaemon);
  daemon->bus_ = SessionBus::start(error);
  if (!daemon->bus_) return nullptr;
  daemon->home_ = std::make_unique<TempHome>();
  const auto home = daemon->home_->root();
  daemon->address_ = "unix:path=" + (home / "ibus-socket").string();
  // Anthy is a program of the system's own Python.
  daemon->environment_ = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_RUNTIME_DIR", home.string()},
      {"PATH", "/usr/bin:/bin"},
      {"DISPLAY", display},
      {"DBUS_SESSION_BUS_ADDRESS", daemon->bus_->address()},
      {"IBUS_ADDRESS", daemon->address_},
      {"GSETTINGS_BACKEND", "memory"},
      {"LANG", "C.UTF-8"},
  };
  if (runWithEnvironment({"ibus", "write-cache"}, daemon->environment_) != 0)
    return fail("ibus write-cache failed (is the ibus package installed?)");
  std::vector<std::string> command = {"ibus-daemon", "--panel=disable", "--emoji-extension=disable", "--config=disable",
                                      "--address=" + daemon->address_};
  if (xim) {
    command.push_back("--xim");
    daemon->environment_["XMODIFIERS"] = "@im=ibus";
  }
  daemon->pid_ = spawnWithEnvironment(command, daemon->environment_);
  if (daemon->pid_ < 0) return fail("ibus-daemon could not be started");
  // It listens once its socket is there.
  const auto socket = home / "ibus-socket";
  const bool answers = waitUntil([&] { return std::filesystem::exists(socket); }, 20);
  if (!answers) return fail("ibus-daemon does not answer");
  return daemon;
}

void IBusDaemon::stop() { endChild(std::exchange(pid_, -1)); }

void IBusDaemon::freeze() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void IBusDaemon::thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

pid_t IBusDaemon::engineProcess(const std::string& program) const {
  if (pid_ <= 0) return -1;
  // The daemon's children, by the parent each one's status names; the
  // kernel keeps 15 characters of a program's name.
  const auto name = program.substr(0, 15);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const auto pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line, comm;
    long parent = -1;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) comm = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) parent = std::stol(line.substr(5));
    }
    if (parent == pid_ && comm == name) return static_cast<pid_t>(std::stol(pid));
  }
  return -1;
}

IBusDaemon::~IBusDaemon() { stop(); }

}  // namespace tavrin::test
