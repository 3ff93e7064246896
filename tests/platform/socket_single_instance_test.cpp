// The one running instance over a Unix socket in a temporary home: later
// launches hand their lines over, a left-over socket or a stopped run does not
// stand in the way, and a connection's size and time are bounded.
#include "platform/linux/socket_single_instance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

#include "core/log.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace socket_single_instance_test {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using tavrin::test::waitUntil;

// What the first instance heard, from its listener's thread.
struct Heard {
  // Claims `folder` as the first instance and listens; nothing when another runs.
  std::shared_ptr<SocketSingleInstance> firstIn(const fs::path& folder, double seconds = 2) {
    auto claim = SocketSingleInstance::claim(folder, {"reopen"}, seconds);
    auto* made = std::get_if<SocketSingleInstance::First>(&claim);
    if (!made) return nullptr;
    listen(**made);
    return *made;
  }
  void listen(SocketSingleInstance& instance) {
    instance.setOnLaunch([this](Lines lines) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(lines));
    });
  }
  std::vector<Lines> taken() {
    std::lock_guard lock(mutex);
    return launches;
  }
  std::mutex mutex;
  std::vector<Lines> launches;
};

bool forwarded(const SocketSingleInstance::Claim& claim) {
  return std::holds_alternative<SocketSingleInstance::Forwarded>(claim);
}

// A later launch with `lines`: handed over, and heard as the next launch.
void expectHandedOver(const fs::path& folder, Heard& heard, const Lines& lines) {
  const auto before = heard.taken().size();
  EXPECT_TRUE(forwarded(SocketSingleInstance::claim(folder, lines)));
  ASSERT_TRUE(waitUntil([&] { return heard.taken().size() == before + 1; }));
  EXPECT_EQ(heard.taken().back(), lines);
}

SocketSingleInstance::First first(const SocketSingleInstance::Claim& claim) {
  const auto* made = std::get_if<SocketSingleInstance::First>(&claim);
  return made ? *made : nullptr;
}

// A client of the socket that sends what a test wants; the listener's answer.
std::string rawLaunch(const fs::path& socket, const std::string& bytes, bool finish = true) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "no connection";
  }
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  if (finish) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

TEST(SocketSingleInstance, TheFirstListensAndLaterLaunchesHandOverTheirLinesAndEnd) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "instance";
  auto running = first(SocketSingleInstance::claim(folder, {SocketSingleInstance::reopenLine}));
  ASSERT_TRUE(running);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((folder / SocketSingleInstance::socketName).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 077, 0u);

  // Heard before anyone listens: kept, then handed over at once.
  EXPECT_TRUE(forwarded(SocketSingleInstance::claim(folder, {"tavrin-link://copy?id=a", "tavrin-link://copy?id=b"})));
  Heard heard;
  heard.listen(*running);
  ASSERT_TRUE(waitUntil([&] { return heard.taken().size() == 1; }));
  EXPECT_EQ(heard.taken()[0], (Lines{"tavrin-link://copy?id=a", "tavrin-link://copy?id=b"}));
  expectHandedOver(folder, heard, {SocketSingleInstance::reopenLine});

  // A line break would split a link in two: refused before anything is sent.
  const auto broken = SocketSingleInstance::claim(folder, {"tavrin-link://copy?id=a\nreopen"});
  EXPECT_TRUE(std::holds_alternative<std::string>(broken));

  // Stopped, it leaves no socket, and the next launch is the first again.
  running->stop();
  EXPECT_FALSE(fs::exists(folder / SocketSingleInstance::socketName));
  EXPECT_TRUE(first(SocketSingleInstance::claim(folder, {"reopen"})));
}

TEST(SocketSingleInstance, ASocketLeftBehindDoesNotStopANewFirstInstance) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "instance";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  // A crashed run's socket: bound, then nobody listens.
  const auto socket = folder / SocketSingleInstance::socketName;
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket));
  Heard heard;
  const auto running = heard.firstIn(folder, 0.5);
  ASSERT_TRUE(running);
  expectHandedOver(folder, heard, {"reopen"});
}

TEST(SocketSingleInstance, ARunningInstanceThatNeverAnswersIsAnErrorAfterTheWait) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "instance";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  // Another process holds the lock and never listens.
  const int lock = ::open((folder / SocketSingleInstance::lockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  const int other = ::open((folder / SocketSingleInstance::lockName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  const auto claim = SocketSingleInstance::claim(folder, {"reopen"}, 0.2);
  ASSERT_TRUE(std::holds_alternative<std::string>(claim));
  EXPECT_EQ(std::get<std::string>(claim), "the running host did not answer");
  ::close(other);
  ::close(lock);
}

TEST(SocketSingleInstance, AConnectionGetsAtMost64KiBAndItsTimeAndTheNextIsStillHeard) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "instance";
  Heard heard;
  auto running = heard.firstIn(folder);
  ASSERT_TRUE(running);
  running->setConnectionSeconds(0.2);
  tavrin::LogCapture log;
  const auto socket = folder / SocketSingleInstance::socketName;

  EXPECT_EQ(rawLaunch(socket, std::string(SocketSingleInstance::maxBytes + 1, 'a')), "");
  EXPECT_TRUE(log.contains("instance: a launch sent more than 64 KiB; dropped"));
  // One that never finishes is dropped once its time is up.
  EXPECT_EQ(rawLaunch(socket, "tavrin-link://copy?id=a\n", false), "");
  EXPECT_TRUE(log.contains("instance: a launch took longer than its time to send its links; dropped"));
  // Exactly the limit, with a carriage return and an empty line, is heard.
  std::string full = "reopen\r\n\n";
  full += std::string(SocketSingleInstance::maxBytes - full.size(), 'b');
  EXPECT_EQ(rawLaunch(socket, full), "ok\n");
  ASSERT_TRUE(waitUntil([&] { return heard.taken().size() == 1; }));
  EXPECT_EQ(heard.taken()[0].size(), 2u);
  EXPECT_EQ(heard.taken()[0][0], "reopen");
}

TEST(SocketSingleInstance, AFolderDeeperThanASocketPathAllowsStillWorks) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / std::string(60, 'd') / std::string(60, 'e') / "instance";
  ASSERT_GT((folder / SocketSingleInstance::socketName).string().size(), sizeof(sockaddr_un::sun_path));
  Heard heard;
  const auto running = heard.firstIn(folder);
  ASSERT_TRUE(running);
  expectHandedOver(folder, heard, {"tavrin-link://copy?id=x"});
}

TEST(SocketSingleInstance, TheFolderIsBelowTheHomeTheRuntimeFolderOrThePrivateTemporaryOne) {
  tavrin::test::TempHome home;
  const auto temporary = home.root() / "tmp";
  using Env = std::map<std::string, std::string>;
  EXPECT_EQ(SocketSingleInstance::folder(Env{{"TAVRIN_HOME", "/h"}, {"XDG_RUNTIME_DIR", "/run/user/1"}}),
            fs::path("/h/instance"));
  EXPECT_EQ(SocketSingleInstance::folder(Env{{"XDG_RUNTIME_DIR", "/run/user/1"}}),
            fs::path("/run/user/1/jp.fenwit.corvane.host"));
  // A relative runtime folder is no folder at all.
  fs::create_directories(temporary);
  const auto fallback = SocketSingleInstance::folder(Env{{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", temporary.string()}});
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, temporary / ("tavrin-" + std::to_string(::geteuid())) / "instance");
  // Without a runtime folder, another account's name in the shared folder
  // (here a link) gives the user's own fallback, where a launch then runs.
  const auto taken = temporary / ("tavrin-" + std::to_string(::geteuid()));
  fs::remove_all(taken);
  fs::create_directory_symlink(home.root(), taken);
  const auto own = SocketSingleInstance::folder(Env{{"HOME", home.root().string()}, {"TMPDIR", temporary.string()}});
  ASSERT_TRUE(own);
  EXPECT_EQ(*own, home.root() / ".cache/jp.fenwit.corvane.host/tmp/instance");
  Heard heard;
  const auto running = heard.firstIn(*own);
  ASSERT_TRUE(running);
  expectHandedOver(*own, heard, {"reopen"});
}

// The folder is opened without following a link and must be this user's
// own: whatever is planted there is refused, and nothing behind it changes.
TEST(SocketSingleInstance, ALinkOrAnotherUsersFolderIsRefusedUntouched) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "instance";
  const auto target = home.root() / "target";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0755);
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* error;
  };
  std::vector<Case> cases = {
      {"a link to a folder", [&] { fs::create_directory_symlink(target, folder); }, "is a symbolic link; refused"},
      {"a dangling link", [&] { fs::create_directory_symlink(home.root() / "nowhere", folder); },
       "is a symbolic link; refused"},
      {"a file", [&] { std::ofstream(folder) << "x"; }, "is not a folder; refused"},
  };
  if (::geteuid() == 0)
    cases.push_back({"another user's folder",
                     [&] {
                       fs::create_directory(folder);
                       ::chmod(folder.c_str(), 0755);
                       ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                     },
                     "belongs to another user; refused"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const auto claim = SocketSingleInstance::claim(folder, {"reopen"}, 0.2);
    ASSERT_TRUE(std::holds_alternative<std::string>(claim));
    EXPECT_NE(std::get<std::string>(claim).find(c.error), std::string::npos) << std::get<std::string>(claim);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_TRUE(fs::is_empty(target));
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    if (S_ISDIR(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 07777, 0755u);
      EXPECT_TRUE(fs::is_empty(folder));
    }
    fs::remove(folder);
  }
}

// Launches that connect and never send hold none of the later ones up: each
// connection has its own time, side by side.
TEST(SocketSingleInstance, SlowConnectionsNeverHoldUpALaterLaunch) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "instance";
  Heard heard;
  auto running = heard.firstIn(folder);
  ASSERT_TRUE(running);
  running->setConnectionSeconds(60);
  tavrin::LogCapture log;
  const auto socket = folder / SocketSingleInstance::socketName;
  // More stalled connections than are served at once: the oldest make room.
  std::vector<int> stalled;
  for (size_t i = 0; i < SocketSingleInstance::maxConnections + 20; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, "tavrin-link://", 14, MSG_NOSIGNAL), 14);
    stalled.push_back(fd);
  }
  for (int i = 0; i < 3; ++i) expectHandedOver(folder, heard, {"tavrin-link://copy?id=" + std::to_string(i)});
  EXPECT_TRUE(log.waitFor("instance: too many launches at once, the oldest; dropped", 10));
  // Dropping many is one line, not one each.
  EXPECT_EQ(log.count("too many launches at once"), 1u);
  for (const int fd : stalled) ::close(fd);
}

}  // namespace socket_single_instance_test
}  // namespace platform::linux
