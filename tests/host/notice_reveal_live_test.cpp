// The tray application on Xvfb with a notification server of the test's own
// on a private session bus, a device that saves files on it and asks for
// the screen lock, and a desktop opener (a stand-in xdg-open on PATH) that
// never ends: what the user's clicks on a notice's "show in folder" start,
// and what they must not hold up.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/client_message.h"
#include "core/file_chunk.h"
#include "core/server_message.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/host_process.h"
#include "tests/host/tray_device.h"
#include "tests/support/lock_scripts.h"
#include "tests/support/loopback_device.h"
#include "tests/support/qt_loop.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"
#include "tests/support_qt/fake_notifications.h"

namespace qel::app {
namespace notice_reveal_live_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;
using tavrin::test::waitUntil;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<pid_t> pidsIn(const std::filesystem::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
  return pids;
}

// A device's shelf connection that saves files on the host.
struct SavingDevice {
  tavrin::test::Device device;

  bool connect(uint16_t port, const std::string& token) {
    if (!device.connect("127.0.0.1", port)) return false;
    say(ClientMessage::ShelfHello{token});
    // The shelf's list, then the peers'.
    return next<ServerMessage::Shelf>() && next<ServerMessage::ShelfPeers>();
  }
  bool save(uint32_t transfer, const std::string& name) {
    const std::string content = "saved " + name;
    say(ClientMessage::ShelfPutFile{transfer, "Pixel", name, static_cast<int64_t>(content.size()), true});
    device.sendBinary(tavrin::FileChunk{transfer, 0, 1, tavrin::Bytes(content.begin(), content.end())}.encoded());
    return next<ServerMessage::Shelf>();
  }

 private:
  void say(const ClientMessage& message) { device.sendText(*message.encode()); }
  // Reads up to the next message of kind T; false when the connection ends.
  template <class T>
  bool next() {
    for (;;) {
      auto read = device.read();
      if (!std::holds_alternative<std::string>(read)) return false;
      if (device.ws.got_binary()) continue;
      const auto decoded = ServerMessage::decode(std::get<std::string>(read));
      if (decoded && decoded->template as<T>()) return true;
    }
  }
};

// A hundred clicks on "show in folder" while the opener never answers: one
// opener is started for the file, and the worker's other work (the next
// file's notice, a device's lock ask) goes on as if none was clicked.
TEST(NoticeReveal, AFloodOfRevealsStartsOneOpenerAndHoldsNoNoticeLockAskOrStop) {
  tavrin::test::coreApplication();
  std::string error;
  auto bus = tavrin::test::PrivateBus::start(&error);
  ASSERT_TRUE(bus) << error;
  // No file manager on the bus: the folder goes to the opener.
  tavrin::test::FakeNotifications server(*bus, {"actions"}, false);
  auto xvfb = tavrin::test::Xvfb::start(640, 480, &error);
  ASSERT_TRUE(xvfb) << error;

  tavrin::test::LockScripts scripts;
  const auto openers = scripts.file("openers");
  scripts.write("loginctl");
  scripts.write("xdg-mime", "echo files.desktop");
  scripts.write("xdg-open", "echo $$ >> '" + openers.string() + "'; exec sleep 600");
  struct EndOpeners {
    std::filesystem::path record;
    ~EndOpeners() {
      for (const pid_t pid : pidsIn(record)) ::kill(pid, SIGKILL);
    }
  } endOpeners{openers};

  tavrin::test::TempHome home;
  platform::linux::FileDefaults(home.paths().defaultsFile()).set("firstRunGuideDone", true);
  HostProcess host({.home = home.root(),
                    .stderrPipe = true,
                    .display = xvfb->display(),
                    .pathBefore = scripts.record().parent_path().string(),
                    .environment = {"DBUS_SESSION_BUS_ADDRESS=" + bus->address(),
                                    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"}});
  ASSERT_TRUE(host.waitForLink(30));
  const auto token =
      TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile())).token().value_or("");
  TrayDevice device;
  device.connect(host.port(), token);
  ASSERT_TRUE(waitUntil([&] { return device.live(); }, 30));
  SavingDevice files;
  ASSERT_TRUE(files.connect(host.port(), token));

  ASSERT_TRUE(files.save(1, "first.txt"));
  ASSERT_TRUE(waitUntil([&] { return server.notified().size() == 1; }, 30)) << "no notice of the first file";
  const auto first = server.notified()[0];
  for (int click = 0; click < 100; ++click) server.invokeAction(first.id, "reveal");
  ASSERT_TRUE(waitUntil([&] { return !pidsIn(openers).empty(); }, 30)) << "no opener was started";

  const auto asked = std::chrono::steady_clock::now();
  tavrin::test::runOn(*device.main, [&] {
    device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::System{tavrin::SystemAction::lock}));
  });
  ASSERT_TRUE(waitUntil([&] { return scripts.ran().find("loginctl") != std::string::npos; }, 30));
  EXPECT_LT(secondsSince(asked), 1.0) << "the lock ask waited behind the reveals";

  ASSERT_TRUE(files.save(2, "second.txt"));
  EXPECT_TRUE(waitUntil([&] { return server.notified().size() == 2; }, 20)) << "the second notice was held";
  EXPECT_EQ(pidsIn(openers).size(), 1u) << "one opener for one file, however often it is clicked";

  // The opener still runs (its wait is not over): the stop does not wait
  // for it.
  const auto stopAsked = std::chrono::steady_clock::now();
  const auto status = host.terminate(SIGTERM, 30, &error);
  const double stopSeconds = secondsSince(stopAsked);
  ASSERT_TRUE(status) << error;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << error;
  EXPECT_LT(stopSeconds, 2.0) << error;
  EXPECT_EQ(pidsIn(openers).size(), 1u);
  for (const pid_t pid : pidsIn(openers)) EXPECT_EQ(::kill(pid, 0), 0) << "the opener is left to run";
}

}  // namespace notice_reveal_live_test
}  // namespace qel::app
