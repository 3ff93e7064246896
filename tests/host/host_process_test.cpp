// The executable as tools/run starts it: it prints the link once on standard
// output, serves a device, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/client_message.h"
#include "core/server_message.h"
#include "hostkit/token_store.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/loopback_device.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace qel::app {
namespace {

// Reads what the child writes until a whole line is there or `seconds` pass.
std::string readLine(int fd, std::string& pending, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (pending.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending.append(buffer, static_cast<size_t>(n));
  }
  const auto end = pending.find('\n');
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  return line;
}

TEST(HostProcess, PrintsTheLinkOnceServesADeviceAndStopsOnTerm) {
  tavrin::test::TempHome home;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> settings = {"TAVRIN_HOME=" + home.root().string(), "TAVRIN_ALLOW_LOCAL=1", "TAVRIN_PORT=0",
                                       "DISPLAY=:65002"};
  std::vector<char*> env;
  for (auto& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(QEL_HOST_EXECUTABLE), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, QEL_HOST_EXECUTABLE, &actions, nullptr, argv, env.data()), 0);
  // A failed check must not leave the host running.
  struct Reaper {
    pid_t& pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  std::string pending;
  const std::string link = readLine(out[0], pending, 20);
  const std::string prefix = "corvane://127.0.0.1:";
  ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
  TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  const auto token = store.token();
  ASSERT_TRUE(token);
  EXPECT_NE(link.find("t=" + *token), std::string::npos);
  // A new user's shelf: private folders, and no index until something changes.
  const auto shelf = home.paths().shelfFolder();
  for (const auto& folder : {shelf, shelf.parent_path()}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(shelf / "index.json"));

  tavrin::test::Device device;
  ASSERT_TRUE(device.connect("127.0.0.1", static_cast<uint16_t>(std::stoi(link.substr(prefix.size())))));
  tavrin::ClientHello hello;
  hello.token = *token;
  hello.config = {640, 2, 30};
  device.sendText(*tavrin::ClientMessage(tavrin::ClientMessage::Hello{hello}).encode());
  const auto answer = device.read();
  ASSERT_TRUE(std::holds_alternative<std::string>(answer));
  const auto message = tavrin::ServerMessage::decode(std::get<std::string>(answer));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->caseName(), "hello");

  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  pid = 0;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Nothing more on standard output: the link came once.
  std::string rest;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(pending + rest, "");
  close(out[0]);
}

}  // namespace
}  // namespace qel::app
