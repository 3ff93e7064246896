// A device's keys sent by the thousand with no gap, to the tray application
// on a desktop of the test's own (Xvfb and openbox, a plain Xlib window in
// front): the host keeps answering the curtain while it types them, types
// every one in order, ends promptly on SIGTERM in the middle of them, also
// while another program changes the keyboard map every 50 ms; and the
// user's per-key auto-repeat is as it was once the device has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/key_burst_desk.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/stop_bound.h"
#include "tests/support/wait.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xkb_groups.h"

namespace qel::app {
namespace key_burst_live_test {

using tavrin::test::promised;
using tavrin::test::waitUntil;

constexpr int presses = 2500;

// 2,500 presses with no gap: the curtain is answered throughout as it is
// with no key under way (a lowering is the main queue's answer alone; a rise
// also waits for the capture, which a loaded machine slows by itself), the
// program in front reads every letter in order, and once the device has
// gone the server repeats the keys it repeated before.
TEST(KeyBursts, PressesWithNoGapHoldNeitherTheCurtainNorTheirOrder) {
  KeyDesk desk;
  ASSERT_EQ(desk.start(), "");
  const auto before = repeatingKeys(*desk.field);
  ASSERT_FALSE(before.empty());
  const double quiet = desk.quietRise();

  const std::string sent = desk.sendPresses(presses);
  auto& field = *desk.field;
  const auto allRead = [&] {
    field.drain();
    return field.typedText().size() >= sent.size();
  };
  const auto answers = desk.curtainWhile(1.0, allRead);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(field.waitFor([&](auto&) { return field.typedText().size() >= sent.size(); }, 60));
  desk.errors->text += desk.host->readStderr(0.05);
  EXPECT_EQ(field.typedText(), sent) << desk.errors->text;
  EXPECT_LT(answers.longestLowering(), promised(0.5)) << ::testing::PrintToString(answers.lowerings);
  EXPECT_LT(answers.longestRise(), quiet + promised(0.5))
      << quiet << " s with no key; " << ::testing::PrintToString(answers.rises);

  tavrin::test::runOn(*desk.device.main, [&] {
    desk.device.session->disconnect(true);
    desk.device.session.reset();
  });
  ASSERT_TRUE(desk.errors->waitFor("disconnected:", 30)) << desk.errors->text;
  EXPECT_TRUE(waitUntil([&] { return repeatingKeys(*desk.field) == before; }, 10));
  std::cerr << answers.rises.size() + answers.lowerings.size() << " curtain answers during " << presses
            << " presses, the longest " << answers.longest() << " s (a rise " << quiet << " s with no key)\n";
}

// The same burst while another program changes the keyboard map every 50 ms:
// the curtain is answered within a second more than with the map changes
// alone, and SIGTERM in the middle of it ends the host within the stop's
// promise, with status 0.
TEST(KeyBursts, MapChangesDuringABurstHoldNeitherTheCurtainNorTheStop) {
  KeyDesk desk;
  ASSERT_EQ(desk.start(), "");
  const auto before = repeatingKeys(*desk.field);
  auto changing = std::make_unique<tavrin::test::MapChanger>(desk.xvfb->display());
  auto& changer = *changing;
  ASSERT_TRUE(waitUntil([&] { return changer.changes() >= 4; }, 30));
  const double alone = desk.curtainWhile(2.0, [] { return true; }).longest();

  auto& field = *desk.field;
  desk.sendPresses(presses);
  const auto answers = desk.curtainWhile(1.0, [&] {
    field.drain();
    return field.ofType(tavrin::test::XInputRecord::Type::keyPress).size() >= size_t(presses);
  });
  ASSERT_FALSE(HasFailure());
  const double during = answers.longest();
  EXPECT_LT(during, alone + promised(1.0))
      << alone << " s with the map changes alone; rises " << ::testing::PrintToString(answers.rises) << ", lowerings "
      << ::testing::PrintToString(answers.lowerings);

  field.clear();
  desk.sendPresses(presses);
  EXPECT_TRUE(field.waitFor([](const auto& records) { return records.size() > 200; }, 30));
  const auto stopAsked = std::chrono::steady_clock::now();
  const auto status = desk.host->terminate(SIGTERM, 30, &desk.errors->text);
  const double stopped = secondsFrom(stopAsked);
  ASSERT_TRUE(status) << desk.errors->text;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << desk.errors->text;
  EXPECT_LT(stopped, promised(2.0)) << desk.errors->text;
  const int changes = changer.changes();
  changing.reset();
  // Every map of the two gives the keys the same repeat, which the stop gave back.
  EXPECT_EQ(repeatingKeys(*desk.field), before);
  std::cerr << changes << " map changes; the longest curtain answer " << during << " s during the keys, " << alone
            << " s with the map changes alone; ended " << stopped << " s after SIGTERM\n";
}

// A host killed while the device's keys are kept from repeating: its guard
// gives the keys their repeat back.
TEST(KeyBursts, AKilledHostsGuardGivesTheKeysTheirRepeatBack) {
  KeyDesk desk;
  ASSERT_EQ(desk.start(), "");
  const auto before = repeatingKeys(*desk.field);
  const std::string sent = desk.sendPresses(int(burstLetters.size()));
  ASSERT_TRUE(desk.field->waitFor([&](auto&) { return desk.field->typedText() == sent; }, 30))
      << desk.field->typedText();
  EXPECT_NE(repeatingKeys(*desk.field), before);
  const auto status = desk.host->terminate(SIGKILL, 30, &desk.errors->text);
  ASSERT_TRUE(status);
  EXPECT_TRUE(waitUntil([&] { return repeatingKeys(*desk.field) == before; }, 20)) << desk.errors->text;
  EXPECT_TRUE(
      waitUntil([&] { return !std::filesystem::exists(desk.home.paths().appSupport() / "keys-repeat-off.json"); }, 20));
}

// A Qt program's field, which reads its whole map again on every map notice,
// reads a burst of the device's presses exact and in order.
TEST(KeyBursts, AQtFieldReadsABurstExactly) {
  KeyDesk desk;
  ASSERT_EQ(desk.start(), "");
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string pair = *entry;
    if (const auto equals = pair.find('='); equals != std::string::npos)
      environment[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  environment["DISPLAY"] = desk.xvfb->display();
  environment["QT_QPA_PLATFORM"] = "xcb";
  environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/tavrin-tests-have-no-session-bus";
  environment.erase("QT_IM_MODULE");
  environment.erase("XMODIFIERS");
  tavrin::test::FieldPeer field(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), environment);
  ASSERT_TRUE(waitUntil([&] { return field.focused(); }, 30)) << "the field in front";
  const std::string sent = desk.sendPresses(500);
  EXPECT_TRUE(waitUntil([&] { return field.text().size() >= sent.size(); }, 60)) << field.text();
  EXPECT_EQ(field.text(), sent);
}

}  // namespace key_burst_live_test
}  // namespace qel::app
