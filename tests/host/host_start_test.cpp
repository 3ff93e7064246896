// The QelHost executable started where another program holds its port.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/host/host_ends.h"
#include "tests/host/host_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace host_start_test {

TEST(HostStart, APortTakenEndsAHeadlessStartAndTheTrayApplicationListensOnceItIsFree) {
  tavrin::test::TempHome first;
  const uint16_t port = freeLoopbackPort();
  const std::string taken = "TAVRIN_PORT=" + std::to_string(port);
  auto holder = std::make_unique<HostProcess>(
      HostProcess::Setup{.home = first.root(), .arguments = {"--headless"}, .environment = {taken}});
  ASSERT_TRUE(holder->waitForLink(30));

  {
    tavrin::test::TempHome home;
    HostProcess second({.home = home.root(), .stderrPipe = true, .arguments = {"--headless"}, .environment = {taken}});
    StderrSeen errors{second};
    ASSERT_TRUE(errors.waitFor("stopping: could not listen")) << errors.text;
    const auto status = second.terminate(0, 10, &errors.text);
    ASSERT_TRUE(status) << errors.text;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << errors.text;
    EXPECT_NE(errors.text.find("could not listen on 127.0.0.1: Address already in use"), std::string::npos)
        << errors.text;
    EXPECT_EQ(second.restOfOutput(), "");
  }

  // The tray application waits for the port, trying again every 10 s, and
  // gives its link once it has it.
  std::string error;
  auto xvfb = tavrin::test::Xvfb::start(1280, 800, &error);
  ASSERT_TRUE(xvfb) << error;
  tavrin::test::TempHome home;
  auto environment = noDesktopBuses;
  environment.push_back(taken);
  HostProcess tray({.home = home.root(), .stderrPipe = true, .display = xvfb->display(), .environment = environment});
  StderrSeen errors{tray};
  ASSERT_TRUE(errors.waitFor("could not listen on 127.0.0.1: Address already in use", 30)) << errors.text;
  ASSERT_TRUE(holder->terminate(SIGTERM, 20));
  holder.reset();
  ASSERT_TRUE(tray.waitForLink(25));
  EXPECT_TRUE(errors.waitFor("listening on 127.0.0.1 again"));
  EXPECT_EQ(errors.text.find("stopping: could not listen"), std::string::npos);
  const auto status = tray.terminate(SIGTERM, 20, &errors.text);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors.text;
}

// Asked for its usage it prints it and ends with 0, touching nothing;
// an unknown option ends with 2 and names the known ones.
TEST(HostStart, HelpPrintsTheUsageAndAnUnknownOptionEndsWithStatusTwo) {
  tavrin::test::TempHome home;
  {
    HostProcess help({.home = home.root(), .arguments = {"--help"}});
    const auto status = help.terminate(0, 20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const auto said = help.restOfOutput();
    EXPECT_TRUE(said.starts_with("usage: QelHost [--headless] [LINK ...]\n")) << said;
    EXPECT_NE(said.find("TAVRIN_PORT"), std::string::npos) << said;
  }
  HostProcess unknown({.home = home.root(), .stderrPipe = true, .arguments = {"--what"}});
  std::string errors;
  const auto status = unknown.terminate(0, 20, &errors);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
  EXPECT_NE(errors.find("unknown option --what (known: --help, --headless"), std::string::npos) << errors;
  EXPECT_TRUE(std::filesystem::is_empty(home.root())) << "no file is made";
}

}  // namespace host_start_test
}  // namespace qel::app
