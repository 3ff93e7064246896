// What a program this process starts inherits of it, for each way it
// starts one, as seen from outside while it runs: its standard streams and
// nothing else, whatever sockets this process holds (with or without
// close-on-exec), and no blocked, ignored or handled signal, whatever the
// starting thread blocks and the process ignores.
#include "platform/linux/program_start.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "core/clock.h"
#include "platform/linux/detached_spawn.h"
#include "platform/linux/guard_process.h"
#include "platform/linux/posix_child_process.h"
#include "tests/support/process_status.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace program_start_test {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The script a started program runs: it notes its process id in the folder
// "$1", then waits as `sleep`, keeping what it was given, to be looked at.
constexpr const char* waiting = "echo $$ > \"$1/pid.tmp\"; mv \"$1/pid.tmp\" \"$1/pid\"; exec sleep 60";

// Descriptor number to what it points at, for process `pid`.
std::map<int, std::string> descriptors(pid_t pid) {
  std::map<int, std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    found[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), error).string();
  return found;
}

// The mask of a "SigBlk:"-style line of /proc/PID/status; all ones when there is none.
uint64_t mask(const std::string& status, const std::string& name) {
  const auto at = status.find("\n" + name + ":");
  if (at == std::string::npos) return ~uint64_t{0};
  return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

uint64_t bit(int signal) { return uint64_t{1} << (signal - 1); }

// What this process holds while it starts a program, as a host does: a
// listening socket opened without close-on-exec (as Boost.Asio opens
// them), SIGTERM and SIGINT blocked on the starting thread, SIGPIPE
// ignored and SIGUSR1 handled. Undone at the end.
class BusyHost {
 public:
  BusyHost() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::listen(listener_, 4) == 0;
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &pipe_);
    struct sigaction handle {};
    handle.sa_handler = [](int) {};
    sigaction(SIGUSR1, &handle, &user_);
  }
  ~BusyHost() {
    sigaction(SIGUSR1, &user_, nullptr);
    sigaction(SIGPIPE, &pipe_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    if (listener_ >= 0) ::close(listener_);
  }
  bool listening() const { return bound_; }

 private:
  int listener_ = -1;
  bool bound_ = false;
  sigset_t mask_{};
  struct sigaction pipe_ {};
  struct sigaction user_ {};
};

TEST(ProgramStart, EachWayOfStartingGivesTheProgramItsStreamsAloneAndEverySignalAtItsDefault) {
  struct Way {
    const char* what;
    // Starts `waiting` with the folder as its argument and returns at once.
    std::function<bool(const fs::path& folder)> start;
    // What its standard input and output are.
    const char* input;
    const char* output;
  };
  std::future<ChildProcess::Result> run;
  std::optional<GuardProcess> guard;
  const std::vector<Way> ways = {
      {"a command run until it ends",
       [&](const fs::path& folder) {
         run = std::async(std::launch::async, [folder] {
           PosixChildProcess children(std::make_shared<tavrin::SystemClock>());
           return children.run({"/bin/sh", {"-c", waiting, "sh", folder.string()}, 60});
         });
         return true;
       },
       "/dev/null", "pipe:"},
      {"an opener left to run",
       [](const fs::path& folder) {
         return spawnDetached("sh", {"-c", waiting, "sh", folder.string()});
       },
       "/dev/null", "/dev/null"},
      {"a guard",
       [&](const fs::path& folder) {
         return (guard = startGuard("/bin/sh", {"-c", waiting, "sh", folder.string()})).has_value();
       },
       "pipe:", "/dev/null"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    tavrin::test::TempHome folder;
    {
      BusyHost host;
      ASSERT_TRUE(host.listening());
      ASSERT_TRUE(way.start(folder.root()));
    }
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return fs::exists(folder.root() / "pid"); }, 20));
    const pid_t pid = std::stoi(contents(folder.root() / "pid"));
    // Looked at once `sleep` sleeps: the shell before it catches signals
    // of its own, and `sleep` opens its locale while it starts.
    ASSERT_TRUE(tavrin::test::waitUntil([&] { return tavrin::test::processAsleep(pid); }, 20));
    const auto held = descriptors(pid);
    std::string listing;
    for (const auto& [fd, target] : held) listing += std::to_string(fd) + " -> " + target + "\n";
    EXPECT_EQ(held.size(), 3u) << listing;
    EXPECT_TRUE(held.contains(0) && held.at(0).starts_with(way.input)) << listing;
    EXPECT_TRUE(held.contains(1) && held.at(1).starts_with(way.output)) << listing;
    EXPECT_TRUE(held.contains(2)) << listing;
    EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;

    const auto status = contents("/proc/" + std::to_string(pid) + "/status");
    EXPECT_EQ(mask(status, "SigBlk"), 0u) << status;
    EXPECT_EQ(mask(status, "SigIgn"), 0u) << status;
    for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGUSR1}) EXPECT_EQ(mask(status, "SigCgt") & bit(s), 0u) << s;

    // A plain kill ends it.
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(tavrin::test::waitUntil([&] { return tavrin::test::processEnded(pid); }, 20));
    if (run.valid()) {
      EXPECT_EQ(run.get().signal, SIGTERM);
    }
    if (guard) {
      ::close(guard->pipe);
      ::waitpid(guard->pid, nullptr, 0);
      guard.reset();
    }
  }
}

TEST(ProgramStart, AProgramThatCannotStartSaysWhy) {
  const auto missing = startProgram({.program = "/nonexistent/tavrin-program"});
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_FALSE(startProgram({.program = "tavrin-no-such-program-on-path"}));
  EXPECT_FALSE(startProgram({}));
}

}  // namespace program_start_test
}  // namespace platform::linux
