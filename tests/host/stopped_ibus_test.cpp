// The tray host on a desktop whose IBus daemon stops answering (SIGSTOP),
// with Qt's IBus input context asked for, as a desktop that runs IBus asks
// for it. Stopped before the host starts: the host listens and prints its
// link with one line about the method, types the device's Latin text into
// another program's field, and stops on SIGTERM. Stopped mid-session and
// resumed: the text is still typed and the user's engine comes back.
#include <gtest/gtest.h>
#include <signal.h>

#include "core/client_message.h"
#include "hostkit/api/settings_catalogue.h"
#include "hostkit/input/input_source.h"
#include "platform/linux/file_defaults.h"
#include "platform/linux/input_method_state.h"
#include "platform/linux/input_sources.h"
#include "tests/host/host_process.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/loopback_device.h"
#include "tests/support/openbox.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/trayer.h"
#include "tests/support/wait.h"
#include "tests/support/xtest_key.h"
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

// The desktop: a tray, IBus, and another program's field in front.
class TrayHostWithIBus : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb = tavrin::test::Xvfb::start(1024, 768, &error);
    ASSERT_TRUE(xvfb) << error;
    openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
    ASSERT_TRUE(openbox) << error;
    trayer = tavrin::test::Trayer::start(xvfb->display(), &error);
    ASSERT_TRUE(trayer) << error;
    ibus = tavrin::test::IBusDaemon::start(xvfb->display(), &error);
    ASSERT_TRUE(ibus) << error;
  }
  void TearDown() override {
    if (ibus) ibus->thaw();
  }

  // A field of a program that types through the method, or that takes keys
  // as they come (as one does whose method stopped answering).
  void fieldInFront(bool method) {
    auto environment = ibus->environment();
    environment["QT_QPA_PLATFORM"] = "xcb";
    if (method) environment["QT_IM_MODULE"] = "ibus";
    field.reset();
    field = std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), environment);
    ASSERT_TRUE(waitUntil([&] { return field->focused(); }, patience));
  }

  // The tray host, with Qt's IBus input context asked for as a desktop that
  // runs IBus asks for it, and a device that said hello.
  void startHost() {
    // Not a first run: no guide takes the focus from the field.
    platform::linux::FileDefaults(home.paths().defaultsFile()).set(settings::firstRunGuideDone.key, true);
    std::vector<std::string> environment = {"QT_IM_MODULE=ibus"};
    for (const char* name : {"IBUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
      environment.push_back(std::string(name) + "=" + ibus->environment().at(name));
    host = std::make_unique<HostProcess>(HostProcess::Setup{
        .home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = environment});
    ASSERT_TRUE(host->waitForLink(patience)) << host->readStderr(0.5);
    const auto& link = host->link();
    const auto tokenAt = link.rfind("t=");
    ASSERT_NE(tokenAt, std::string::npos) << link;
    const auto token = link.substr(tokenAt + 2, link.find('&', tokenAt) - tokenAt - 2);
    ASSERT_TRUE(helloAnswered(device, host->port(), token));
  }

  // The device types `text`; whether the field shows it in time.
  bool typed(const std::string& text) {
    const auto before = field->text();
    device.sendText(*tavrin::ClientMessage(tavrin::ClientMessage::Text{text}).encode());
    return waitUntil(
        [&] {
          errors += host->readStderr(0.1);
          return field->text() == before + text;
        },
        patience);
  }

  // Ends the host with SIGTERM: whether it ended well, its lines read.
  void stopHost() {
    const auto status = host->terminate(SIGTERM, patience, &errors);
    ASSERT_TRUE(status.has_value()) << errors;
    EXPECT_EQ(*status, 0) << errors;
  }

  std::string error;
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::Trayer> trayer;
  std::unique_ptr<tavrin::test::IBusDaemon> ibus;
  std::unique_ptr<tavrin::test::FieldPeer> field;
  tavrin::test::TempHome home;
  std::unique_ptr<HostProcess> host;
  tavrin::test::Device device;
  std::string errors;  // what the host wrote on standard error
};

TEST_F(TrayHostWithIBus, StoppedBeforeTheHostStartsItListensWithOneLineTypesLatinTextAndStops) {
  // The field's program started before the daemon stopped.
  fieldInFront(false);
  ibus->freeze();
  startHost();
  EXPECT_TRUE(typed("typed past a stopped IBus 123")) << field->text();
  stopHost();
  EXPECT_EQ(countOf(errors, "input method: "), 1u) << errors;
  EXPECT_NE(errors.find("input method: IBus does not answer"), std::string::npos) << errors;
}

// The daemon stops in the middle of a session, while the user's engine is
// in its kana mode: the device's text is still typed (the host's switch to
// direct input waits in the stopped daemon), and once the daemon resumes the
// user's engine and mode are the ones in use.
TEST_F(TrayHostWithIBus, FrozenMidSessionATextIsStillTypedAndTheUsersEngineIsBackOnceItResumes) {
  const auto& environment = ibus->environment();
  auto sources = platform::linux::InputSources::make(
      {{environment.begin(), environment.end()}, xvfb->display(), [] { return std::string("us"); }});
  ASSERT_TRUE(sources->looked(patience));
  const auto usersEngine = [&] {
    const auto current = sources->current();
    const auto engine = current ? platform::linux::engineOf(current->identifier) : std::nullopt;
    return engine && engine->engine == "anthy" && InputSource::isJapanese(current);
  };
  // The user chooses Anthy and its kana mode in a field of the method.
  fieldInFront(true);
  tavrin::test::runWithEnvironment({"ibus", "engine", "anthy"}, environment);
  ASSERT_TRUE(waitUntil([&] { return sources->current() && sources->current()->asciiCapable.has_value(); }, patience));
  if (!usersEngine()) {
    ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(xvfb->display(), "j", {"Control_L"}));
  }
  ASSERT_TRUE(waitUntil(usersEngine, patience)) << sources->current()->identifier;
  fieldInFront(false);
  startHost();
  // Frozen only once the host has seen IBus: frozen earlier, the host would
  // find no method at all (on a loaded machine its first look can come late).
  ASSERT_TRUE(waitUntil(
      [&] {
        errors += host->readStderr(0.1);
        return errors.find("input method: IBus is in use") != std::string::npos;
      },
      patience))
      << errors;
  ibus->freeze();
  EXPECT_TRUE(typed("typed while IBus is stopped 123")) << field->text();
  ibus->thaw();
  EXPECT_TRUE(waitUntil(usersEngine, patience)) << sources->current()->identifier;
  stopHost();
  EXPECT_EQ(countOf(errors, "input method: IBus does not answer"), 1u) << errors;
}

}  // namespace stopped_ibus_test
}  // namespace qel::app
