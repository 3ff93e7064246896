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
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/host/tray_host_with_device.h"
#include "tests/support/openbox.h"
#include "tests/support/session_bus.h"
#include "tests/support/stop_bound.h"
#include "tests/support/wait.h"
#include "tests/support/x_input_recorder.h"

namespace qel::app {
namespace key_burst_live_test {

using tavrin::test::promised;
using tavrin::test::waitUntil;

constexpr int presses = 2500;

// Letters of an ANSI keyboard (the device's key codes), in turn.
const std::vector<std::pair<uint16_t, char>> letters = {
    {17, 't'}, {4, 'h'},  {14, 'e'}, {12, 'q'}, {32, 'u'}, {34, 'i'}, {8, 'c'},  {40, 'k'}, {11, 'b'},
    {15, 'r'}, {31, 'o'}, {13, 'w'}, {45, 'n'}, {3, 'f'},  {7, 'x'},  {38, 'j'}, {46, 'm'}, {35, 'p'},
    {1, 's'},  {9, 'v'},  {37, 'l'}, {0, 'a'},  {6, 'z'},  {16, 'y'}, {2, 'd'},  {5, 'g'}};

// The keys the server repeats by itself while they are held, as a program
// reads them.
std::vector<unsigned> repeatingKeys(const tavrin::test::XInputRecorder& reader) {
  std::vector<unsigned> codes;
  for (unsigned code = 8; code < 256; ++code)
    if (reader.autoRepeats(code)) codes.push_back(code);
  return codes;
}

// Another program that changes the keyboard map every 50 ms, as a desktop's
// layout switcher run by a script would: setxkbmap us,ru, then ru,us.
class MapChanger {
 public:
  explicit MapChanger(std::string display) : display_(std::move(display)) {
    thread_ = std::thread([this] {
      for (bool first = true;; first = !first) {
        tavrin::test::runWithEnvironment({"setxkbmap", "-model", "pc105", "-layout", first ? "us,ru" : "ru,us"},
                                         {{"DISPLAY", display_}, {"PATH", "/usr/bin:/bin"}});
        ++changes_;
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stopping_; })) return;
      }
    });
  }
  ~MapChanger() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int changes() const { return changes_; }

 private:
  std::string display_;
  std::atomic<int> changes_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

struct KeyDesk : TrayHostWithDevice {
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::XInputRecorder> field;

  std::string start() {
    if (auto failed = TrayHostWithDevice::start(); !failed.empty()) return failed;
    std::string error;
    for (int attempt = 0; attempt < 3 && !openbox; ++attempt)
      openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
    if (!openbox) return error;
    field = tavrin::test::XInputRecorder::openManaged(xvfb->display(), "KeyField", &error);
    return field ? "" : error;
  }

  // Sends `count` presses (each a key-down and its key-up) at once; the
  // text they type.
  std::string sendPresses(int count) {
    std::string typed;
    tavrin::test::runOn(*device.main, [&] {
      for (int i = 0; i < count; ++i) {
        const auto [code, letter] = letters[size_t(i) % letters.size()];
        device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::Key{code, true, false, {}}));
        device.session->send(tavrin::ClientMessage(tavrin::ClientMessage::Key{code, false, false, {}}));
        typed += letter;
      }
    });
    return typed;
  }

  // The seconds from asking the curtain `on` to the host's answer.
  double answerTo(bool on) {
    const auto told = device.curtainAnswers();
    const auto asked = std::chrono::steady_clock::now();
    device.setCurtain(on, false);
    EXPECT_TRUE(waitUntil([&] { return device.curtainAnswers() > told; }, 30)) << errors->text;
    return secondsFrom(asked);
  }

  // Turns the curtain on and off for at least `seconds` and until `done`
  // holds: the seconds each rise and each lowering took to be answered.
  std::pair<std::vector<double>, std::vector<double>> curtainWhile(double seconds, const std::function<bool()>& done) {
    std::vector<double> rises, lowerings;
    const auto start = std::chrono::steady_clock::now();
    for (bool on = true; secondsFrom(start) < seconds || lowerings.size() < 2 || !done(); on = !on) {
      (on ? rises : lowerings).push_back(answerTo(on));
      if (secondsFrom(start) > 60) break;
    }
    if (rises.size() > lowerings.size()) lowerings.push_back(answerTo(false));
    return {rises, lowerings};
  }

  // The longest rise answered when nothing else goes on.
  double quietRise() {
    double longest = 0;
    for (int i = 0; i < 3; ++i) {
      longest = std::max(longest, answerTo(true));
      answerTo(false);
    }
    return longest;
  }
};

double longest(const std::vector<double>& seconds) {
  return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end());
}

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
  const auto [rises, lowerings] = desk.curtainWhile(1.0, allRead);
  ASSERT_FALSE(HasFailure());
  EXPECT_TRUE(field.waitFor([&](auto&) { return field.typedText().size() >= sent.size(); }, 60));
  desk.errors->text += desk.host->readStderr(0.05);
  EXPECT_EQ(field.typedText(), sent) << desk.errors->text;
  EXPECT_LT(longest(lowerings), promised(0.5)) << ::testing::PrintToString(lowerings);
  EXPECT_LT(longest(rises), quiet + promised(0.5)) << quiet << " s with no key; " << ::testing::PrintToString(rises);

  tavrin::test::runOn(*desk.device.main, [&] {
    desk.device.session->disconnect(true);
    desk.device.session.reset();
  });
  ASSERT_TRUE(desk.errors->waitFor("disconnected:", 30)) << desk.errors->text;
  EXPECT_TRUE(waitUntil([&] { return repeatingKeys(*desk.field) == before; }, 10));
  std::cerr << rises.size() + lowerings.size() << " curtain answers during " << presses << " presses, the longest "
            << std::max(longest(rises), longest(lowerings)) << " s (a rise " << quiet << " s with no key)\n";
}

// The same burst while another program changes the keyboard map every 50 ms:
// the curtain is answered within a second more than with the map changes
// alone, and SIGTERM in the middle of it ends the host within the stop's
// promise, with status 0.
TEST(KeyBursts, MapChangesDuringABurstHoldNeitherTheCurtainNorTheStop) {
  KeyDesk desk;
  ASSERT_EQ(desk.start(), "");
  const auto before = repeatingKeys(*desk.field);
  auto changing = std::make_unique<MapChanger>(desk.xvfb->display());
  auto& changer = *changing;
  ASSERT_TRUE(waitUntil([&] { return changer.changes() >= 4; }, 30));
  const auto [quietRises, quietLowerings] = desk.curtainWhile(2.0, [] { return true; });
  const double alone = std::max(longest(quietRises), longest(quietLowerings));

  auto& field = *desk.field;
  desk.sendPresses(presses);
  const auto [rises, lowerings] = desk.curtainWhile(1.0, [&] {
    field.drain();
    return field.ofType(tavrin::test::XInputRecord::Type::keyPress).size() >= size_t(presses);
  });
  ASSERT_FALSE(HasFailure());
  const double during = std::max(longest(rises), longest(lowerings));
  EXPECT_LT(during, alone + promised(1.0))
      << alone << " s with the map changes alone; rises " << ::testing::PrintToString(rises) << ", lowerings "
      << ::testing::PrintToString(lowerings);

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
  const std::string sent = desk.sendPresses(int(letters.size()));
  ASSERT_TRUE(desk.field->waitFor([&](auto&) { return desk.field->typedText() == sent; }, 30))
      << desk.field->typedText();
  EXPECT_NE(repeatingKeys(*desk.field), before);
  const auto status = desk.host->terminate(SIGKILL, 30, &desk.errors->text);
  ASSERT_TRUE(status);
  EXPECT_TRUE(waitUntil([&] { return repeatingKeys(*desk.field) == before; }, 20)) << desk.errors->text;
  EXPECT_TRUE(
      waitUntil([&] { return !std::filesystem::exists(desk.home.paths().appSupport() / "keys-repeat-off.json"); }, 20));
}

}  // namespace key_burst_live_test
}  // namespace qel::app
