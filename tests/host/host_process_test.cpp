// The executable as tools/run starts it: it prints the link once on standard
// output, serves a device, and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/client_message.h"

#include "hostkit/session/token_store.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/host_process.h"
#include "tests/support/stop_bound.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace host_process_test {

TEST(HostProcess, PrintsTheLinkOnceServesADeviceAndStopsOnTerm) {
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root()});
  ASSERT_TRUE(host.running());
  ASSERT_TRUE(host.waitForLink()) << host.link();
  TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  const auto token = store.token();
  ASSERT_TRUE(token);
  EXPECT_NE(host.link().find("t=" + *token), std::string::npos);
  // A new user's shelf: private folders, and no index until something changes.
  const auto shelf = home.paths().shelfFolder();
  for (const auto& folder : {shelf, shelf.parent_path()}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(shelf / "index.json"));

  tavrin::test::Device device;
  ASSERT_TRUE(helloAnswered(device, host.port(), *token));

  const auto status = host.terminate(SIGTERM, 20);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Nothing more on standard output: the link came once.
  EXPECT_EQ(host.restOfOutput(), "");
}

TEST(HostProcess, StopsWithinTwoSecondsWhileFloodsOfConfigurationsAndInputWait) {
  tavrin::test::TempHome home;
  HostProcess host({.home = home.root()});
  ASSERT_TRUE(host.running());
  ASSERT_TRUE(host.waitForLink()) << host.link();
  TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  const auto token = store.token();
  ASSERT_TRUE(token);
  tavrin::test::Device device;
  ASSERT_TRUE(helloAnswered(device, host.port(), *token));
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
  const auto asked = std::chrono::steady_clock::now();
  const auto status = host.terminate(SIGTERM, 20);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  writer.join();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_LT(took, tavrin::test::promised(2.0));
}

}  // namespace host_process_test
}  // namespace qel::app
