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
    // A device of its own for each host.
    device = std::make_unique<tavrin::test::Device>();
    ASSERT_TRUE(helloAnswered(*device, host->port(), token));
  }

  // The device types `text`; whether the field shows it in time.
  bool typed(const std::string& text) {
    const auto before = field->text();
    device->sendText(*tavrin::ClientMessage(tavrin::ClientMessage::Text{text}).encode());
    return waitUntil(
        [&] {
          errors += host->readStderr(0.1);
          return field->text() == before + text;
        },
        patience);
  }

  // The test's own look at IBus, as the desktop's panel has.
  std::shared_ptr<platform::linux::InputSources> watchIBus() {
    const auto& environment = ibus->environment();
    auto sources = platform::linux::InputSources::make(
        {{environment.begin(), environment.end()}, xvfb->display(), [] { return std::string("us"); }});
    EXPECT_TRUE(sources->looked(patience));
    return sources;
  }
  static std::string engineIn(const std::shared_ptr<platform::linux::InputSources>& sources) {
    const auto current = sources->current();
    const auto engine = current ? platform::linux::engineOf(current->identifier) : std::nullopt;
    return engine ? engine->engine : std::string();
  }
  static bool usersEngine(const std::shared_ptr<platform::linux::InputSources>& sources) {
    return engineIn(sources) == "anthy" && InputSource::isJapanese(sources->current());
  }
  // The user chooses Anthy and its kana mode in a field of the method; a
  // field that takes keys as they come is in front after.
  void chooseAnthyInKana(const std::shared_ptr<platform::linux::InputSources>& sources) {
    fieldInFront(true);
    tavrin::test::runWithEnvironment({"ibus", "engine", "anthy"}, ibus->environment());
    ASSERT_TRUE(
        waitUntil([&] { return sources->current() && sources->current()->asciiCapable.has_value(); }, patience));
    if (!usersEngine(sources)) {
      ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(xvfb->display(), "j", {"Control_L"}));
    }
    ASSERT_TRUE(waitUntil([&] { return usersEngine(sources); }, patience)) << sources->current()->identifier;
    fieldInFront(false);
  }
  // Frozen only once the host has seen IBus: frozen earlier, the host would
  // find no method at all (on a loaded machine its first look can come late).
  void waitUntilTheHostUsesIBus() {
    ASSERT_TRUE(waitUntil(
        [&] {
          errors += host->readStderr(0.1);
          return errors.find("input method: IBus is in use") != std::string::npos;
        },
        patience))
        << errors;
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
  std::unique_ptr<tavrin::test::Device> device;
  std::string errors;  // what the host wrote on standard error
};

TEST_F(TrayHostWithIBus, StoppedBeforeTheHostStartsItListensWithOneLineTypesLatinTextAndStops) {
  // The field's program started before the daemon stopped.
  fieldInFront(false);
  ibus->freeze();
  ASSERT_NO_FATAL_FAILURE(startHost());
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
  auto sources = watchIBus();
  ASSERT_NO_FATAL_FAILURE(chooseAnthyInKana(sources));
  ASSERT_NO_FATAL_FAILURE(startHost());
  ASSERT_NO_FATAL_FAILURE(waitUntilTheHostUsesIBus());
  ibus->freeze();
  EXPECT_TRUE(typed("typed while IBus is stopped 123")) << field->text();
  ibus->thaw();
  EXPECT_TRUE(waitUntil([&] { return usersEngine(sources); }, patience)) << sources->current()->identifier;
  stopHost();
  EXPECT_EQ(countOf(errors, "input method: IBus does not answer"), 1u) << errors;
}

// The host stops (SIGTERM) while IBus is stopped and the device's text is
// still being typed, then IBus resumes: the user's engine and mode are the
// ones in use, whether the host's switch to direct input went out before
// the daemon stopped (its switch back is queued as it ends) or waits in the
// stopped daemon (its switch back waits behind it).
TEST_F(TrayHostWithIBus, EndedWhileIBusIsFrozenMidTypingLeavesTheUsersEngineOnceItResumes) {
  auto sources = watchIBus();
  ASSERT_NO_FATAL_FAILURE(chooseAnthyInKana(sources));
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += "w" + std::to_string(i) + " ";
  for (const bool frozenBeforeTheText : {true, false}) {
    SCOPED_TRACE(frozenBeforeTheText ? "frozen before the text" : "frozen while it is typed");
    errors.clear();
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(waitUntilTheHostUsesIBus());
    if (frozenBeforeTheText) ibus->freeze();
    const auto before = field->text();
    device->sendText(*tavrin::ClientMessage(tavrin::ClientMessage::Text{text}).encode());
    ASSERT_TRUE(waitUntil(
        [&] {
          errors += host->readStderr(0.05);
          return field->text().size() > before.size() + 2;
        },
        patience));
    // Switched: the first characters are in, as typed.
    if (!frozenBeforeTheText) ibus->freeze();
    stopHost();
    EXPECT_LT(field->text().size(), before.size() + text.size()) << "typing had ended before the host";
    ibus->thaw();
    // What the daemon held from the host has run before it answers a
    // program that connects after it resumed.
    auto fresh = watchIBus();
    EXPECT_TRUE(waitUntil([&] { return engineIn(fresh) == "anthy"; }, patience)) << engineIn(fresh) << errors;
    EXPECT_TRUE(waitUntil([&] { return usersEngine(sources); }, patience)) << sources->current()->identifier;
    host.reset();
  }
}

}  // namespace stopped_ibus_test
}  // namespace qel::app
