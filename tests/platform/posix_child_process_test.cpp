#include "platform/linux/posix_child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>

#include "tests/support/process_status.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace posix_child_process_test {

using End = ChildProcess::Result::End;

ChildProcess::Result sh(const std::string& script, double timeout = 10, size_t limit = 1 << 20,
                        std::vector<std::string> extra = {}) {
  PosixChildProcess child(std::make_shared<tavrin::SystemClock>());
  std::vector<std::string> args = {"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  return child.run({"/bin/sh", args, timeout, limit});
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(PosixChildProcessTest, EndsAsTheChildDid) {
  struct Case {
    std::string script;
    End end;
    int exitCode;
    int signal;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"printf 'hello\\n'", End::exited, 0, 0, "hello\n"},
      {"printf partial; exit 3", End::exited, 3, 0, "partial"},
      {"echo oops >&2; exit 0", End::exited, 0, 0, ""},  // standard error is not output
      {"cat", End::exited, 0, 0, ""},                    // standard input is empty, not the test's
      {"kill -TERM $$", End::signalled, -1, SIGTERM, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto result = sh(c.script);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(PosixChildProcessTest, ArgumentsReachTheProgramUnchanged) {
  const auto result = sh("printf '%s|' \"$@\"", 10, 1 << 20, {"a b", "$(echo x)", ";", "*", ""});
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "a b|$(echo x)|;|*||");
}

TEST(PosixChildProcessTest, BareNamesAreLookedUpButMissingProgramsDoNotStart) {
  PosixChildProcess child(std::make_shared<tavrin::SystemClock>());
  EXPECT_EQ(child.run({"sh", {"-c", "printf found"}}).output, "found");

  for (const std::string program : {"/nonexistent/tailscale", "tavrin-no-such-program", ""}) {
    SCOPED_TRACE(program);
    const auto result = child.run({program, {}});
    EXPECT_EQ(result.end, End::notStarted);
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(PosixChildProcessTest, SlowChildAndWhatItStartedAreKilledAtTheTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  // The helper inherits the pipe: killing only the shell would leave it open.
  // (Time enough for the shell to start it and say so on a loaded machine.)
  const auto result = sh("sleep 30 & echo $!; wait", 3);
  EXPECT_EQ(result.end, End::timedOut);
  EXPECT_LT(secondsSince(start), 10.0);
  ASSERT_FALSE(result.output.empty());
  const pid_t helper = std::stoi(result.output);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return tavrin::test::processEnded(helper); }));
}

TEST(PosixChildProcessTest, HelperLeftBehindDoesNotHoldTheCallerUntilTheTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const auto result = sh("sleep 30 & echo $!", 20);
  EXPECT_TRUE(result.succeeded());
  EXPECT_LT(secondsSince(start), 10.0);
  kill(std::stoi(result.output), SIGKILL);
}

// A stop ends the runs in progress, with what they started, and answers
// later ones without starting anything: a stopping host waits for no tool.
TEST(PosixChildProcessTest, AStopEndsTheRunsInProgressAndRefusesLaterOnes) {
  PosixChildProcess children(std::make_shared<tavrin::SystemClock>());
  tavrin::test::TempHome folder;
  const auto started = folder.root() / "started";
  const auto helperID = [&] {
    pid_t pid = 0;
    std::ifstream(started) >> pid;
    return pid;
  };
  auto running = std::async(std::launch::async, [&] {
    return children.run({"/bin/sh", {"-c", "sleep 30 & echo $! > '" + started.string() + "'; wait"}, 60});
  });
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return helperID() > 0; }, 20));
  const auto start = std::chrono::steady_clock::now();
  children.stop();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(running.get().end, End::stopped);
  EXPECT_LT(secondsSince(start), 10.0);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return tavrin::test::processEnded(helperID()); }));

  const auto marker = folder.root() / "ran";
  EXPECT_EQ(children.run({"/bin/sh", {"-c", "touch '" + marker.string() + "'"}}).end, End::stopped);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(PosixChildProcessTest, OutputIsBounded) {
  // More than a pipe holds, under the limit.
  auto result = sh("head -c 200000 /dev/zero", 10, 1 << 20);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output.size(), 200000u);

  result = sh("head -c 1000 /dev/zero", 10, 1000);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output.size(), 1000u);

  // One byte over: the child is stopped and only the limit is kept; an
  // endless writer is stopped the same way long before the time-out.
  for (const std::string script : {"head -c 1001 /dev/zero; sleep 30", "cat /dev/zero"}) {
    SCOPED_TRACE(script);
    const auto start = std::chrono::steady_clock::now();
    result = sh(script, 20, 1000);
    EXPECT_EQ(result.end, End::outputTooLarge);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_LT(secondsSince(start), 10.0);
  }
}

}  // namespace posix_child_process_test
}  // namespace platform::linux
