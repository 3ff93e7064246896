#include "hostkit/links/tailnet_peers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log.h"
#include "platform/linux/posix_child_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel {
namespace tailnet_peers_test {

using tavrin::TailnetPeer;

// Whether a process of `group` still runs (a zombie waiting for its new
// parent to reap it runs no more).
bool groupRuns(pid_t group) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z') return true;
  }
  return false;
}

TEST(TailnetPeersTest, ParseListsQualifyingMachinesSortedByName) {
  struct Case {
    const char* what;
    std::string status;
    std::vector<TailnetPeer> peers;
  };
  const std::string v4 = R"("TailscaleIPs": ["100.64.0.1", "fd7a::1"])";
  const Case cases[] = {
      {"a Linux machine",
       R"({"Peer": {"k": {"HostName": "box", "DNSName": "box.tail.ts.net.", "OS": "linux", "TailscaleIPs": ["fd7a::2", "100.64.0.2"], "Online": true}}})",
       {{"box", "100.64.0.2", "box.tail.ts.net", "linux", true}}},
      {"IPv6 only, a phone and an empty name are left out",
       R"({"Peer": {"a": {"HostName": "six", "OS": "linux", "TailscaleIPs": ["fd7a::3"]},
                    "b": {"HostName": "phone", "OS": "iOS", )" +
           v4 + R"(},
                    "c": {"HostName": "", "OS": "windows", )" +
           v4 + R"(},
                    "d": {"HostName": "no-ips", "OS": "linux"}}})",
       {}},
      {"macOS in any case is a Mac; a missing Online is false",
       R"({"Peer": {"a": {"HostName": "one", "OS": "macOS", )" + v4 + R"(}, "b": {"HostName": "two", "OS": "MACOS", )" +
           v4 + R"(}}})",
       {{"one", "100.64.0.1", std::nullopt, "mac", false}, {"two", "100.64.0.1", std::nullopt, "mac", false}}},
      {"one trailing dot goes, a lone dot leaves no name",
       R"({"Peer": {"a": {"HostName": "a", "OS": "windows", "DNSName": "a.ts.net..", )" + v4 +
           R"(}, "b": {"HostName": "b", "OS": "windows", "DNSName": ".", )" + v4 + R"(}}})",
       {{"a", "100.64.0.1", "a.ts.net.", "windows", false}, {"b", "100.64.0.1", std::nullopt, "windows", false}}},
      {"Self is listed among the others",
       R"({"Self": {"HostName": "mid", "OS": "linux", )" + v4 +
           R"(}, "Peer": {"x": {"HostName": "zed", "OS": "linux", )" + v4 +
           R"(}, "y": {"HostName": "Alpha", "OS": "linux", )" + v4 + R"(}}})",
       {{"Alpha", "100.64.0.1", std::nullopt, "linux", false},
        {"mid", "100.64.0.1", std::nullopt, "linux", false},
        {"zed", "100.64.0.1", std::nullopt, "linux", false}}},
      {"runs of digits by value, letter case ignored",
       R"({"Peer": {"a": {"HostName": "mac10", "OS": "linux", )" + v4 +
           R"(}, "b": {"HostName": "Mac2", "OS": "linux", )" + v4 + R"(}, "c": {"HostName": "mac9", "OS": "linux", )" +
           v4 + R"(}}})",
       {{"Mac2", "100.64.0.1", std::nullopt, "linux", false},
        {"mac9", "100.64.0.1", std::nullopt, "linux", false},
        {"mac10", "100.64.0.1", std::nullopt, "linux", false}}},
      {"null stands for a missing key", R"({"Self": null, "Peer": null})", {}},
      {"Online as a text makes the whole answer unreadable",
       R"({"Peer": {"a": {"HostName": "a", "OS": "linux", )" + v4 +
           R"(, "Online": true}, "b": {"HostName": "b", "OS": "linux", )" + v4 + R"(, "Online": "yes"}}})",
       {}},
      {"a mistyped key of a node that does not qualify spoils it all too",
       R"({"Peer": {"a": {"HostName": "a", "OS": "linux", )" + v4 + R"(}, "b": {"HostName": 5, "OS": "iOS"}}})",
       {}},
      {"a peer that is no object", R"({"Peer": {"a": 1}})", {}},
      {"an address that is no text", R"({"Self": {"HostName": "a", "OS": "linux", "TailscaleIPs": [1]}})", {}},
      {"not JSON", "Tailscale is stopped.", {}},
      {"not an object", "[1, 2]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TailnetPeers::parse(c.status), c.peers) << c.what;
}

TEST(TailnetPeersTest, EqualNamesKeepTheirOrder) {
  const auto peers = TailnetPeers::parse(
      R"({"Self": {"HostName": "box", "OS": "linux", "TailscaleIPs": ["100.64.0.9"]},
          "Peer": {"a": {"HostName": "BOX", "OS": "linux", "TailscaleIPs": ["100.64.0.1"]}}})");
  ASSERT_EQ(peers.size(), 2u);
  // The peers come before Self, and the sort is stable.
  EXPECT_EQ(peers[0].address, "100.64.0.1");
  EXPECT_EQ(peers[1].address, "100.64.0.9");
}

// Scripts of the test's own stand in for the tool.
class TailnetReadTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0700) {
    const auto path = home.root() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), mode);
    return path.string();
  }
  TailnetPeers reader(std::vector<std::string> candidates) {
    return TailnetPeers(std::make_shared<platform::linux::PosixChildProcess>(std::make_shared<tavrin::SystemClock>()),
                        std::move(candidates));
  }

  tavrin::test::TempHome home;
  tavrin::LogCapture log;
};

TEST_F(TailnetReadTest, NoToolIsAnEmptyListAndNoLine) {
  const auto notExecutable = script("plain", "echo '{}'\n", 0600);
  EXPECT_TRUE(reader({(home.root() / "missing").string(), notExecutable, home.root().string()}).read(4).empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(TailnetReadTest, TheFirstToolPresentAnswers) {
  const auto tool = script("tailscale", R"(test "$1 $2" = "status --json" || exit 3
echo '{"Peer": {"n": {"HostName": "nas", "OS": "linux", "TailscaleIPs": ["100.100.1.2"], "Online": true}}}'
)");
  const auto peers = reader({(home.root() / "missing").string(), tool}).read(4);
  EXPECT_EQ(peers, (std::vector<TailnetPeer>{{"nas", "100.100.1.2", std::nullopt, "linux", true}}));
}

TEST_F(TailnetReadTest, AToolThatNeverAnswersIsKilledWithItsGroup) {
  const auto pidFile = home.root() / "pid";
  const auto tool = script("tailscale", "echo $$ > '" + pidFile.string() + "'\nsleep 300 &\nsleep 300\n");
  EXPECT_TRUE(reader({tool}).read(0.3).empty());
  EXPECT_TRUE(log.contains("tailnet peers: tailscale did not answer"));
  std::ifstream file(pidFile);
  pid_t group = 0;
  ASSERT_TRUE(file >> group);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return !groupRuns(group); }));
  // The tool itself was reaped: no zombie of ours is left.
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return kill(group, 0) != 0 && errno == ESRCH; }));
}

TEST_F(TailnetReadTest, AToolThatCannotStartIsLogged) {
  const auto tool = script("tailscale", "");
  std::ofstream(tool) << "#!/nonexistent/interpreter\n";
  EXPECT_TRUE(reader({tool}).read(4).empty());
  EXPECT_TRUE(log.contains("tailnet peers: could not run tailscale ("));
}

}  // namespace tailnet_peers_test
}  // namespace qel
