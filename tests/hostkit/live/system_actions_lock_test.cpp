#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/input/system_actions.h"
#include "platform/linux/command_screen_locker.h"
#include "platform/linux/posix_child_process.h"
#include "tests/support/lock_scripts.h"

namespace qel {
namespace system_actions_lock_test {

using Words = std::vector<std::string>;

// The lock through the real child processes, with scripts of the test's own
// in place of loginctl and xdg-screensaver.
struct LockCase {
  const char* name;
  std::optional<std::string> immediate;  // the loginctl script's body; none: not installed
  std::string ran;                       // what the scripts ran, in order
  Words lines;
};

// The actions with only the lock, over real child processes.
SystemActions lockOnly(const platform::linux::CommandScreenLocker::Programs& programs) {
  auto locker = std::make_shared<platform::linux::CommandScreenLocker>(
      std::make_shared<platform::linux::PosixChildProcess>(std::make_shared<tavrin::SystemClock>()), programs);
  return SystemActions({nullptr, nullptr, nullptr, locker, nullptr, nullptr});
}

const std::vector<LockCase> lockCases = {
    {"LockedAtOnce", "exit 0", "loginctl lock-session\n", {}},
    {"RefusedFallsBack",
     "exit 1",
     "loginctl lock-session\nxdg-screensaver lock\n",
     {"lock screen call answered 1; trying xdg-screensaver"}},
    {"MissingFallsBackSilently", std::nullopt, "xdg-screensaver lock\n", {}},
};

class SystemActionsLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(SystemActionsLockTest, Locks) {
  const auto& c = GetParam();
  tavrin::test::LockScripts scripts;
  platform::linux::CommandScreenLocker::Programs programs;
  programs.immediate = c.immediate ? scripts.write("loginctl", *c.immediate) : scripts.missing("loginctl");
  programs.fallback = scripts.write("xdg-screensaver");
  auto actions = lockOnly(programs);
  SpaceSwitcher switcher(nullptr, nullptr);
  tavrin::LogCapture log;
  actions.perform(tavrin::SystemAction::lock, switcher);
  EXPECT_EQ(scripts.ran(), c.ran);
  EXPECT_EQ(log.lines(), c.lines);
  EXPECT_EQ(actions.supportedActions(), Words{"lock"});
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemActionsLockTest, ::testing::ValuesIn(lockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemActionsLockTimeoutTest, AHangingLockIsKilledAndReapedThenTheFallbackRuns) {
  tavrin::test::LockScripts scripts;
  const auto pidFile = scripts.file("pid");
  platform::linux::CommandScreenLocker::Programs programs;
  programs.immediate = scripts.write("loginctl", "echo $$ > '" + pidFile.string() + "'\nexec sleep 600");
  programs.fallback = scripts.write("xdg-screensaver");
  programs.timeout = 0.3;
  auto actions = lockOnly(programs);
  SpaceSwitcher switcher(nullptr, nullptr);
  tavrin::LogCapture log;
  actions.perform(tavrin::SystemAction::lock, switcher);

  EXPECT_EQ(scripts.ran(), "loginctl lock-session\nxdg-screensaver lock\n");
  EXPECT_EQ(log.lines(), (Words{"screen lock: " + programs.immediate + " did not end within 0.3 s and was stopped",
                                "lock screen call answered 137; trying xdg-screensaver"}));
  pid_t pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);
  // Killed and reaped: not even a zombie is left of it.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(SystemActionsLockTimeoutTest, NeitherCommandInstalledOffersNoLock) {
  tavrin::test::LockScripts scripts;
  auto actions = lockOnly({scripts.missing("loginctl"), scripts.missing("xdg-screensaver"), 5});
  EXPECT_TRUE(actions.supportedActions().empty());
  // A bare name is looked up in PATH.
  EXPECT_TRUE(platform::linux::CommandScreenLocker::installed("sh"));
  EXPECT_FALSE(platform::linux::CommandScreenLocker::installed("tavrin-no-such-program"));
}

}  // namespace system_actions_lock_test
}  // namespace qel
