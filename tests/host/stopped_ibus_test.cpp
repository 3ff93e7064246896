// The tray host on a desktop whose IBus daemon is stopped (SIGSTOP) before
// the host starts, with Qt's IBus input context asked for, as a desktop
// that runs IBus asks for it: the host listens and prints its link with one
// line about the method, types the device's Latin text into another
// program's field, and stops on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include "core/client_message.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/linux/file_defaults.h"
#include "tests/host/host_process.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/loopback_device.h"
#include "tests/support/openbox.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/trayer.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace stopped_ibus_test {

using tavrin::test::waitUntil;

constexpr double patience = 30;

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(TrayHostWithAStoppedIBus, ListensWithOneLineTypesLatinTextAndStops) {
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1024, 768, &error);
  ASSERT_TRUE(xvfb) << error;
  auto openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
  ASSERT_TRUE(openbox) << error;
  auto trayer = tavrin::test::Trayer::start(xvfb->display(), &error);
  ASSERT_TRUE(trayer) << error;
  auto ibus = tavrin::test::IBusDaemon::start(xvfb->display(), &error);
  ASSERT_TRUE(ibus) << error;
  // A field of a program started before the daemon stopped, taking keys as
  // they come.
  auto fieldEnvironment = ibus->environment();
  fieldEnvironment["QT_QPA_PLATFORM"] = "xcb";
  tavrin::test::FieldPeer field(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), fieldEnvironment);
  ASSERT_TRUE(waitUntil([&] { return field.focused(); }, patience));
  ibus->freeze();
  struct Thaw {
    tavrin::test::IBusDaemon& daemon;
    ~Thaw() { daemon.thaw(); }
  } thaw{*ibus};

  tavrin::test::TempHome home;
  // Not a first run: no guide takes the focus from the field.
  platform::linux::FileDefaults(home.paths().defaultsFile()).set(settings::firstRunGuideDone.key, true);
  std::vector<std::string> environment = {"QT_IM_MODULE=ibus"};
  for (const char* name : {"IBUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
    environment.push_back(std::string(name) + "=" + ibus->environment().at(name));
  HostProcess host({.home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = environment});
  ASSERT_TRUE(host.waitForLink(patience)) << host.readStderr(0.5);
  const auto& link = host.link();
  const auto tokenAt = link.rfind("t=");
  ASSERT_NE(tokenAt, std::string::npos) << link;
  const auto token = link.substr(tokenAt + 2, link.find('&', tokenAt) - tokenAt - 2);

  tavrin::test::Device device;
  ASSERT_TRUE(helloAnswered(device, host.port(), token));
  const std::string typed = "typed past a stopped IBus 123";
  device.sendText(*tavrin::ClientMessage(tavrin::ClientMessage::Text{typed}).encode());
  std::string errors;
  EXPECT_TRUE(waitUntil(
      [&] {
        errors += host.readStderr(0.1);
        return field.text() == typed;
      },
      patience))
      << field.text();

  const auto status = host.terminate(SIGTERM, patience, &errors);
  ASSERT_TRUE(status.has_value()) << errors;
  EXPECT_EQ(*status, 0) << errors;
  EXPECT_EQ(countOf(errors, "input method: "), 1u) << errors;
  EXPECT_NE(errors.find("input method: IBus does not answer"), std::string::npos) << errors;
}

}  // namespace stopped_ibus_test
}  // namespace qel::app
