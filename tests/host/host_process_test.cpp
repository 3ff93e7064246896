// The executable as tools/run starts it: it prints the link once on standard
// output, serves a device, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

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

// The host executable started on a temporary home, headless on the synthetic
// screen, with connections from this machine allowed. Killed at the end of
// the test if it is still running.
struct RunningHost {
  tavrin::test::TempHome home;
  pid_t pid = 0;
  int out = -1;
  std::string pending;
  std::string link;
  uint16_t port = 0;

  void start() {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> settings = {"TAVRIN_HOME=" + home.root().string(), "TAVRIN_ALLOW_LOCAL=1",
                                         "TAVRIN_PORT=0", "DISPLAY=:65002"};
    std::vector<char*> env;
    for (auto& s : settings) env.push_back(s.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QEL_HOST_EXECUTABLE), nullptr};
    ASSERT_EQ(posix_spawn(&pid, QEL_HOST_EXECUTABLE, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    out = pipeEnds[0];
    link = readLine(out, pending, 20);
    const std::string prefix = "corvane://127.0.0.1:";
    ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
    port = static_cast<uint16_t>(std::stoi(link.substr(prefix.size())));
  }
  std::string token() {
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
    return store.token().value_or("");
  }
  // Says hello with the token and reads the host's hello.
  void greet(tavrin::test::Device& device) {
    ASSERT_TRUE(device.connect("127.0.0.1", port));
    tavrin::ClientHello hello;
    hello.token = token();
    hello.config = {640, 2, 30};
    device.sendText(*tavrin::ClientMessage(tavrin::ClientMessage::Hello{hello}).encode());
    const auto answer = device.read();
    ASSERT_TRUE(std::holds_alternative<std::string>(answer));
    const auto message = tavrin::ServerMessage::decode(std::get<std::string>(answer));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->caseName(), "hello");
  }
  // Sends SIGTERM and waits for the end; the exit status and the seconds it took.
  std::pair<int, double> terminate() {
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    pid = 0;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_TRUE(WIFEXITED(status));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, took};
  }
  ~RunningHost() {
    if (out >= 0) close(out);
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

TEST(HostProcess, PrintsTheLinkOnceServesADeviceAndStopsOnTerm) {
  RunningHost host;
  ASSERT_NO_FATAL_FAILURE(host.start());
  const auto token = host.token();
  ASSERT_FALSE(token.empty());
  EXPECT_NE(host.link.find("t=" + token), std::string::npos);
  tavrin::test::Device device;
  ASSERT_NO_FATAL_FAILURE(host.greet(device));
  EXPECT_EQ(host.terminate().first, 0);
  // Nothing more on standard output: the link came once.
  std::string rest;
  char buffer[256];
  for (ssize_t n; (n = read(host.out, buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(host.pending + rest, "");
}

TEST(HostProcess, StopsWithinTwoSecondsWhileFloodsOfConfigurationsAndInputWait) {
  RunningHost host;
  ASSERT_NO_FATAL_FAILURE(host.start());
  tavrin::test::Device device;
  ASSERT_NO_FATAL_FAILURE(host.greet(device));
  std::vector<std::string> configs;
  for (int i = 0; i < 2000; ++i) {
    configs.push_back(*tavrin::ClientMessage(tavrin::ClientMessage::Config{{640 + 2 * (i % 300), 2, 30}}).encode());
  }
  std::vector<std::string> moves;
  for (int i = 0; i < 100000; ++i) {
    moves.push_back(*tavrin::ClientMessage(tavrin::ClientMessage::MoveTo{(i % 1000) / 1000.0, 0.5}).encode());
  }
  ASSERT_TRUE(device.sendTextsAtOnce(configs));
  // The moves go on being written while the host is told to stop.
  std::thread writer([&] {
    device.sendTextsAtOnce(moves);
    device.sendTextsAtOnce(configs);
  });
  const auto [status, took] = host.terminate();
  writer.join();
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, 2.0);
}

}  // namespace
}  // namespace qel::app
