// The host process when strangers try to exhaust it: descriptors, pending
// connections, a log nobody reads, and the modes of the files it keeps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/client_message.h"
#include "core/server_message.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/host_process.h"
#include "tests/support/front_door_flood.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace host_exhaustion_test {

using tavrin::test::waitUntil;

// A bare TCP connection from a loopback address, closed with the object.
struct BareConnect {
  int fd = -1;
  BareConnect(const std::string& from, uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote);
  }
  ~BareConnect() { ::close(fd); }
  BareConnect(const BareConnect&) = delete;
  BareConnect& operator=(const BareConnect&) = delete;
};

std::string tokenIn(const tavrin::test::TempHome& home, const std::filesystem::path& root) {
  (void)home;
  TokenStore store(std::make_shared<platform::linux::FileKeychain>(platform::Paths::under(root).keychainFile()));
  return store.token().value_or("");
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

std::vector<std::string> linesWith(const std::string& text, const std::string& fragment) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.find(fragment) != std::string::npos) found.push_back(line);
  return found;
}

TEST(HostExhaustion, HeldConnectsFromTheDevicesOwnAddressDoNotKeepItOut) {
  tavrin::test::TempHome home;
  // Few descriptors, and no way to raise them.
  HostProcess host({.home = home.root(), .before = "ulimit -n 256", .stderrPipe = true});
  ASSERT_TRUE(host.waitForLink());
  const std::string token = tokenIn(home, home.root());
  ASSERT_FALSE(token.empty());

  std::vector<std::unique_ptr<BareConnect>> held;
  for (int i = 0; i < 1000; ++i) held.push_back(std::make_unique<BareConnect>("127.0.0.1", host.port()));
  std::string errors;
  // A device that tries again, as a device does, gets in while they are
  // held: at the latest when the few that were let in reach the hello
  // time-out.
  tavrin::test::Device device;
  const auto start = std::chrono::steady_clock::now();
  bool in = false;
  while (!in && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    auto attempt = std::make_unique<tavrin::test::Device>();
    if (helloAnswered(*attempt, host.port(), token, 2)) {
      in = true;
      EXPECT_TRUE(receivesFrame(*attempt));
    } else {
      errors += host.readStderr(0.5);
    }
  }
  EXPECT_TRUE(in);
  EXPECT_EQ(held.size(), 1000u);
  // Those turned away (refused, or closed for newer ones since they said
  // nothing) are counted, a line a second at most.
  std::vector<std::string> refusals;
  uint64_t refused = 0;
  waitUntil([&] {
    errors += host.readStderr(0.05);
    refusals = linesWith(errors, "pending connections from 127.0.0.1");
    refused = 0;
    for (const auto& line : refusals) {
      const auto verb =
          line.find("refused ") != std::string::npos ? line.find("refused ") + 8 : line.find("closed ") + 7;
      refused += std::stoull(line.substr(verb));
    }
    return refused >= 1000u - 8u;
  });
  EXPECT_GE(refused, 1000u - 8u);
  EXPECT_GE(refusals.size(), 1u);
  EXPECT_LE(refusals.size(), 40u) << errors;
  EXPECT_EQ(linesWith(errors, "could not accept").size(), 0u) << errors;
}

// A device's hello from 127.0.0.1 with `token`: answered "hello" within 5 s
// a step (a device waits as long; a miss on a loaded machine is then the
// admission's, not the scheduler's).
bool deviceGetsIn(uint16_t port, const std::string& token) {
  tavrin::test::TimedClient device;
  if (!device.open("127.0.0.1", port, 5)) return false;
  tavrin::ClientHello hello;
  hello.token = token;
  hello.config = {640, 2, 30};
  const auto answer = device.ask(*tavrin::ClientMessage(tavrin::ClientMessage::Hello{hello}).encode());
  const auto message = answer ? tavrin::ServerMessage::decode(*answer) : std::nullopt;
  return message && message->caseName() == "hello";
}

TEST(HostExhaustion, ADeviceGetsInWhileStrangersTrickleBytesOrGuessTokens) {
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root(), .stderrPipe = true});
  ASSERT_TRUE(host.waitForLink());
  const std::string token = tokenIn(home, home.root());
  ASSERT_FALSE(token.empty());
  tavrin::ClientHello wrong;
  wrong.token = std::string(token.size(), 'A');
  wrong.config = {640, 2, 30};
  const std::string guess = *tavrin::ClientMessage(tavrin::ClientMessage::Hello{wrong}).encode();
  // The first session of a run starts the capture: that is not what is measured.
  ASSERT_TRUE(waitUntil([&] { return deviceGetsIn(host.port(), token); }, 20));
  using Kind = tavrin::test::FrontDoorFlood::Kind;
  const std::vector<std::string> others = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                           "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
  struct Case {
    const char* flood;
    Kind kind;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"8 trickling connections from the device's own address", Kind::trickle, {"127.0.0.1"}},
      {"8 guessers from the device's own address", Kind::guess, {"127.0.0.1"}},
      {"8 trickling connections from each of 8 other addresses", Kind::trickle, others},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flood);
    tavrin::test::FrontDoorFlood flood({c.kind, host.port(), c.addresses, 8, 4.5, guess});
    // The flood is under way before the device comes.
    ASSERT_TRUE(waitUntil([&] { return flood.attempts() >= 8; }));
    const int in = tavrin::test::attemptsThatGotIn([&] { return deviceGetsIn(host.port(), token); });
    std::cout << "[ flood    ] " << c.flood << ": the device got in " << in << " of 10 (" << flood.attempts()
              << " flood attempts)" << std::endl;
    const std::string during = host.readStderr(1.5);
    EXPECT_GE(in, 9) << during;
    // The log names those who held the places, never a device that came alone.
    if (c.addresses.front() != "127.0.0.1") {
      EXPECT_EQ(linesWith(during, "pending connections from 127.0.0.1").size(), 0u) << during;
    }
  }
}

TEST(HostExhaustion, AStderrNobodyReadsStopsNeitherDevicesNorTheStop) {
  tavrin::test::TempHome home;
  // The soft limit only: the host raises it to the hard one itself.
  HostProcess host({.home = home.root(), .before = "ulimit -S -n 256", .stderrPipe = true, .stderrPipeBytes = 4096});
  ASSERT_TRUE(host.waitForLink());
  const std::string token = tokenIn(home, home.root());
  // Thousands of distinct lines ("rejected peer 127.0.x.y"): far more than
  // the pipe and the log's queue hold.
  for (int i = 0; i < 6000; ++i) {
    BareConnect stranger("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(2 + i % 250), host.port());
  }
  tavrin::test::Device device;
  bool in = false;
  for (int attempt = 0; attempt < 20 && !in; ++attempt) {
    tavrin::test::Device again;
    in = helloAnswered(again, host.port(), token, 5) && receivesFrame(again);
  }
  EXPECT_TRUE(in);

  std::string errors;
  const auto start = std::chrono::steady_clock::now();
  const auto status = host.terminate(SIGTERM, 2, &errors);
  ASSERT_TRUE(status) << "still running 2 s after SIGTERM";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(linesWith(errors, "log: dropped ").empty()) << errors.size();
  EXPECT_FALSE(linesWith(errors, "open files: limit raised from 256 to ").empty());
  EXPECT_EQ(errors.find(token), std::string::npos);
}

TEST(HostExhaustion, FoldersArePrivateUnderAnyUmaskAndTheKeychainIsRepaired) {
  tavrin::test::TempHome home;
  const auto root = home.root() / "fresh";
  {
    HostProcess host({.home = root, .before = "umask 000"});
    ASSERT_TRUE(host.waitForLink());
    ASSERT_TRUE(host.terminate(SIGTERM, 20));
  }
  const auto keychain = platform::Paths::under(root).keychainFile();
  EXPECT_EQ(modeOf(keychain), 0600u);
  size_t folders = 0;
  EXPECT_EQ(modeOf(root), 0700u);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    ++folders;
    EXPECT_EQ(modeOf(entry.path()), 0700u) << entry.path();
  }
  EXPECT_GE(folders, 2u);

  ASSERT_EQ(::chmod(keychain.c_str(), 0644), 0);
  HostProcess again({.home = root, .before = "umask 000", .stderrPipe = true});
  ASSERT_TRUE(again.waitForLink());
  EXPECT_EQ(modeOf(keychain), 0600u);
  std::string errors;
  ASSERT_TRUE(again.terminate(SIGTERM, 20, &errors));
  EXPECT_EQ(linesWith(errors, "keychain: file mode was 0644; set to 0600").size(), 1u) << errors;
}

}  // namespace host_exhaustion_test
}  // namespace qel::app
