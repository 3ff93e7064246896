#include "platform/linux/xi_input_blocker.h"

#include <gtest/gtest.h>

// After gtest: X11's macros would break its headers.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/atomic_file.h"
#include "platform/linux/x11_errors.h"
#include "tests/support/built_path.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace platform::linux {
namespace xi_input_blocker_test {

using tavrin::test::waitUntil;
using Names = std::set<std::string>;

int deviceId(Display* display, const std::string& name) {
  for (const auto& device : xi::devices(display)) {
    if (device.name == name) return device.id;
  }
  return -1;
}

Names disabledNames(Display* display) {
  Names names;
  for (const auto& device : xi::devices(display)) {
    if (!device.enabled) names.insert(device.name);
  }
  return names;
}

struct XiInputBlockerTest : ::testing::Test {
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  Display* display = nullptr;
  tavrin::test::TempHome home;
  std::filesystem::path marker;
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);

  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(640, 480, &error);
    ASSERT_TRUE(xvfb) << error;
    display = XOpenDisplay(xvfb->display().c_str());
    ASSERT_TRUE(display);
    noteXErrors();
    marker = home.paths().appSupport() / "input-blocked.json";
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  std::shared_ptr<XiInputBlocker> blocker(std::filesystem::path guard = {}) {
    return XiInputBlocker::make({xvfb->display(), marker, main, std::move(guard)});
  }
  bool waitForMain(const std::function<bool()>& condition) {
    return waitUntil([&] {
      timeline->runDue();
      return condition();
    });
  }
};

// A key pressed on Xvfb's own keyboard device (not the XTest device), as a
// person at the machine would. An error of the server counts as a key that
// did not arrive.
void pressOnDevice(Display* display, int id, unsigned keycode) {
  XDevice* device = XOpenDevice(display, id);
  if (!device) return;
  XTestFakeDeviceKeyEvent(display, device, keycode, True, nullptr, 0, 0);
  XTestFakeDeviceKeyEvent(display, device, keycode, False, nullptr, 0, 0);
  XCloseDevice(display, device);
  XSync(display, False);
}

bool pressed(const std::vector<tavrin::test::XInputRecord>& records, unsigned keycode) {
  for (const auto& record : records) {
    if (record.type == tavrin::test::XInputRecord::Type::keyPress && record.keycode == keycode) return true;
  }
  return false;
}

TEST_F(XiInputBlockerTest, LocalKeysStopWhileBlockedAndPostedInputStillArrives) {
  std::string error;
  auto window = tavrin::test::XInputRecorder::open(xvfb->display(), &error);
  ASSERT_TRUE(window) << error;
  const unsigned local = XKeysymToKeycode(display, XK_a);
  const unsigned posted = XKeysymToKeycode(display, XK_b);
  const int keyboard = deviceId(display, "Xvfb keyboard");
  ASSERT_GT(keyboard, 0);

  pressOnDevice(display, keyboard, local);
  ASSERT_TRUE(window->waitFor([&](const auto& records) { return pressed(records, local); }));

  auto block = blocker();
  ASSERT_EQ(block->start(), InputBlocker::Start::blocking);
  window->clear();
  pressOnDevice(display, keyboard, local);
  // The host's input goes through the XTest device, after the local key:
  // once it has arrived, the local key would have too.
  XTestFakeKeyEvent(display, posted, True, 0);
  XTestFakeKeyEvent(display, posted, False, 0);
  XSync(display, False);
  ASSERT_TRUE(window->waitFor([&](const auto& records) { return pressed(records, posted); }));
  EXPECT_FALSE(pressed(window->records(), local));

  block->setEnabled(false);
  window->clear();
  pressOnDevice(display, keyboard, local);
  EXPECT_TRUE(window->waitFor([&](const auto& records) { return pressed(records, local); }));
}

TEST_F(XiInputBlockerTest, SwitchesOffOnlyTheRealDevicesAndRecordsThemFirst) {
  auto block = blocker();
  ASSERT_EQ(block->start(), InputBlocker::Start::blocking);
  EXPECT_EQ(disabledNames(display), (Names{"Xvfb keyboard", "Xvfb mouse"}));
  std::ifstream in(marker);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto record = xi::decode(text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->display, xvfb->display());
  Names recorded;
  for (const auto& entry : record->devices) {
    recorded.insert(entry.name);
    EXPECT_EQ(entry.id, deviceId(display, entry.name));
  }
  EXPECT_EQ(recorded, (Names{"Xvfb keyboard", "Xvfb mouse"}));

  block->setEnabled(false);
  EXPECT_TRUE(disabledNames(display).empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
  // On again, and given back when the blocker goes.
  block->setEnabled(true);
  EXPECT_EQ(disabledNames(display).size(), 2u);
  block.reset();
  EXPECT_TRUE(disabledNames(display).empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(XiInputBlockerTest, ADeviceSwitchedOnBySomeoneElseIsReportedAndBlockedAgain) {
  auto block = blocker();
  int interruptions = 0;
  block->onInterrupted([&] {
    ++interruptions;
    block->setEnabled(true);
  });
  ASSERT_EQ(block->start(), InputBlocker::Start::blocking);
  timeline->runDue();
  EXPECT_EQ(interruptions, 0);  // its own changes are no interruption
  xi::setEnabled(display, deviceId(display, "Xvfb keyboard"), true);
  ASSERT_TRUE(waitForMain([&] { return interruptions > 0 && disabledNames(display).size() == 2; }));
  block->setEnabled(false);
  EXPECT_TRUE(disabledNames(display).empty());
  // While off, a change is nobody's business.
  xi::setEnabled(display, deviceId(display, "Xvfb mouse"), false);
  xi::setEnabled(display, deviceId(display, "Xvfb mouse"), true);
  const int before = interruptions;
  timeline->runDue();
  EXPECT_EQ(interruptions, before);
}

TEST_F(XiInputBlockerTest, WithoutTheDisplayNothingCanBeBlocked) {
  auto block = XiInputBlocker::make({":9999", marker, main, {}});
  EXPECT_EQ(block->start(), InputBlocker::Start::unavailable);
  EXPECT_EQ(block->giveBackStoppedRun(), InputBlocker::Leftover::none);
  block->setEnabled(true);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Whether the process has ended (gone, or a zombie its parent has not
// reaped yet).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// A blocking child of the test's own with a guard, and the guard's process
// id once it blocks. Killed when the test ends early.
struct BlockingChild {
  pid_t pid = 0;
  pid_t guard = 0;
  BlockingChild() = default;
  BlockingChild(BlockingChild&& other) noexcept : pid(std::exchange(other.pid, 0)), guard(other.guard) {}
  ~BlockingChild() { stop(); }
  void stop() {
    if (pid > 0) killAndReap(std::exchange(pid, 0));
  }
};

BlockingChild startBlockingChild(const std::string& display, const std::filesystem::path& marker) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string markerText = marker.string();
  const char* arguments[] = {tavrin::test::builtPath(TAVRIN_INPUT_BLOCKER_CHILD), display.c_str(), markerText.c_str(),
                             tavrin::test::builtPath(TAVRIN_INPUT_GUARD), nullptr};
  BlockingChild child;
  const int failed = posix_spawn(&child.pid, tavrin::test::builtPath(TAVRIN_INPUT_BLOCKER_CHILD), &actions, nullptr,
                                 const_cast<char* const*>(arguments), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (failed) {
    close(out[0]);
    return {};
  }
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  child.guard = line.empty() ? 0 : std::stoi(line);
  return child;
}

TEST_F(XiInputBlockerTest, AKilledHostsGuardGivesTheInputBack) {
  auto child = startBlockingChild(xvfb->display(), marker);
  ASSERT_GT(child.pid, 0);
  ASSERT_GT(child.guard, 0);
  EXPECT_EQ(disabledNames(display).size(), 2u);
  child.stop();
  EXPECT_TRUE(waitUntil([&] { return disabledNames(display).empty(); }));
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(marker); }));
  // The guard ends by itself once its work is done.
  EXPECT_TRUE(waitUntil([&] { return ended(child.guard); }));
}

TEST_F(XiInputBlockerTest, WithTheGuardKilledFirstTheNextStartGivesTheInputBack) {
  auto child = startBlockingChild(xvfb->display(), marker);
  ASSERT_GT(child.pid, 0);
  ASSERT_GT(child.guard, 0);
  kill(child.guard, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return ended(child.guard); }));
  child.stop();
  EXPECT_EQ(disabledNames(display).size(), 2u);

  EXPECT_EQ(blocker()->giveBackStoppedRun(), InputBlocker::Leftover::gaveBack);
  EXPECT_TRUE(disabledNames(display).empty());
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_EQ(blocker()->giveBackStoppedRun(), InputBlocker::Leftover::none);
}

TEST_F(XiInputBlockerTest, MarkersThatCannotBeUsedEnableNothing) {
  const int keyboard = deviceId(display, "Xvfb keyboard");
  struct Case {
    const char* name;
    std::string text;
    bool keptInPlace;
    bool setAside;
  };
  const Case cases[] = {
      {"not JSON", "{\"display\": ", false, true},
      {"an id out of range", R"({"display": ")" + xvfb->display() + R"(", "devices": [{"id": 300, "name": "x"}]})",
       false, true},
      {"another display",
       R"({"display": ":4242", "devices": [{"id": )" + std::to_string(keyboard) + R"(, "name": "Xvfb keyboard"}]})",
       true, false},
      // The id now names another device: skipped, the record is done with.
      {"an id bearing another name",
       R"({"display": ")" + xvfb->display() + R"(.0", "devices": [{"id": )" + std::to_string(keyboard) +
           R"(, "name": "USB keyboard"}]})",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(marker.parent_path());
    ASSERT_TRUE(makePrivateFolder(marker.parent_path()).empty());
    ASSERT_TRUE(writeFileAtomically(marker, c.text, 0600).empty());
    ASSERT_TRUE(xi::setEnabled(display, keyboard, false));
    tavrin::LogCapture log;
    EXPECT_EQ(blocker()->giveBackStoppedRun(), InputBlocker::Leftover::none);
    EXPECT_EQ(disabledNames(display), Names{"Xvfb keyboard"});
    EXPECT_EQ(std::filesystem::exists(marker), c.keptInPlace);
    EXPECT_EQ(std::filesystem::exists(marker.string() + ".unreadable"), c.setAside);
    ASSERT_TRUE(xi::setEnabled(display, keyboard, true));
  }
}

}  // namespace xi_input_blocker_test
}  // namespace platform::linux
