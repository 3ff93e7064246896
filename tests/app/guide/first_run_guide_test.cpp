#include "app/guide/first_run_guide.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "app/guide/first_run_guide_pages.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/child_process.h"
#include "platform/fake/defaults.h"
#include "platform/fake/workspace.h"
#include "platform/linux/detached_spawn.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/recording_alerts.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace first_run_guide_test {

using Step = FirstRunGuidePolicy::Step;

class HostStandIn final : public tavrin::test::HostStatusBase {
 public:
  std::optional<std::string> tailscaleAddress() override { return address; }
  bool preflightScreenCapture() override { return screen; }
  bool canPostInput() override { return input; }
  std::optional<std::string> address;
  bool screen = false;
  bool input = false;
};

// A window that records what it was asked; the person's close is the
// test's to make.
class WindowStandIn final : public GuideWindow {
 public:
  explicit WindowStandIn(Handlers handlers) : handlers_(std::move(handlers)) {}
  void bringToFront() override { ++fronts; }
  void close() override { handlers_.closing(false); }
  void closeByPerson() { handlers_.closing(true); }
  int fronts = 0;

 private:
  Handlers handlers_;
};

struct GuideRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<HostStandIn> host = std::make_shared<HostStandIn>();
  std::shared_ptr<platform::fake::Workspace> workspace = [] {
    auto made = std::make_shared<platform::fake::Workspace>();
    made->setLinkApplication("https", "browser.desktop");
    return made;
  }();
  tavrin::test::RecordingAlerts recorded;
  std::shared_ptr<ModelessAlerts> alerts = recorded.make(main);
  bool loginOn = false;
  bool loginRefuses = false;
  int loginChanges = 0;
  std::vector<std::shared_ptr<WindowStandIn>> windows;
  std::vector<std::vector<std::string>> launched;
  std::optional<std::string> launchError;
  int quits = 0;
  std::optional<std::string> text;
  int texts = 0;
  std::vector<std::string> tailscale;
  // Runs the Tailscale command line (on the main queue here); none: it is
  // not run.
  std::shared_ptr<platform::fake::ChildProcess> children;
  std::shared_ptr<FirstRunGuide> guide;

  // The screen permission as the guide is made is the one "at launch".
  void make() {
    FirstRunGuide::Services services;
    services.main = main;
    services.defaults = defaults;
    services.host = host;
    services.workspace = workspace;
    services.worker = main;
    services.alerts = alerts;
    services.login.enabled = [this] { return loginOn; };
    services.login.setEnabled = [this](bool on) -> std::optional<std::string> {
      if (loginRefuses) return "the service said no";
      ++loginChanges;
      loginOn = on;
      return std::nullopt;
    };
    services.makeWindow = [this](std::shared_ptr<FirstRunGuideModel>, GuideWindow::Handlers handlers) {
      windows.push_back(std::make_shared<WindowStandIn>(std::move(handlers)));
      return windows.back();
    };
    services.launch = [this](const std::string& program, const std::vector<std::string>& arguments) {
      launched.push_back({program});
      launched.back().insert(launched.back().end(), arguments.begin(), arguments.end());
      return launchError;
    };
    services.ownExecutable = "/opt/tavrin/QelHost";
    services.pid = 4242;
    services.quit = [this] { ++quits; };
    services.tailscaleCandidates = tailscale;
    if (children) services.children = children;
    services.connectionString = [this] {
      ++texts;
      return text;
    };
    services.isConnected = [this] { return connected; };
    guide = FirstRunGuide::make(std::move(services));
  }
  bool connected = false;

  FirstRunGuideModel& model() { return *guide->model(); }
  std::optional<std::string> savedStep() const { return defaults->string("firstRunGuideStep"); }
  bool done() const { return defaults->isTrue("firstRunGuideDone"); }
  void moveTo(Step step) {
    while (model().step() != step) model().next();
  }
};

TEST(FirstRunGuideTest, FirstLaunchOpensAtHelloAndSavesIt) {
  tavrin::LogCapture log;
  GuideRig rig;
  rig.make();
  rig.guide->openIfFirstRun(false);
  ASSERT_TRUE(rig.guide->isOpen());
  EXPECT_EQ(rig.model().step(), Step::hello);
  EXPECT_EQ(rig.model().steps().size(), 6u);
  EXPECT_EQ(rig.savedStep(), "hello");
  EXPECT_EQ(rig.windows.back()->fronts, 1);
  EXPECT_TRUE(log.contains("first-run guide opened at hello"));
  EXPECT_FALSE(rig.guide->askedBefore());
}

TEST(FirstRunGuideTest, ASetUpMachineOpensNothingAndIsMarkedDone) {
  tavrin::LogCapture log;
  GuideRig rig;
  rig.host->screen = rig.host->input = true;
  rig.make();
  rig.guide->openIfFirstRun(true);
  EXPECT_FALSE(rig.guide->isOpen());
  EXPECT_TRUE(rig.windows.empty());
  EXPECT_TRUE(rig.done());
  EXPECT_TRUE(log.contains("first-run guide: already set up, not shown"));
  EXPECT_TRUE(rig.guide->askedBefore());
  // Done: the next launch stays quiet without a word.
  log.clear();
  rig.make();
  rig.guide->openIfFirstRun(true);
  EXPECT_TRUE(rig.windows.empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST(FirstRunGuideTest, ResumesPastAllowedPagesAndABadSavedStepStartsAtTheFirst) {
  struct Case {
    const char* saved;
    bool input;
    std::optional<std::string> address;
    Step opens;
  };
  const Case cases[] = {
      {"input", true, std::nullopt, Step::connect},
      {"input", false, std::nullopt, Step::input},
      {"tailscale", false, "100.64.0.7", Step::screen},
      {"nonsense", true, std::nullopt, Step::hello},
  };
  for (const auto& c : cases) {
    GuideRig rig;
    rig.defaults->set("firstRunGuideStep", std::string(c.saved));
    rig.host->input = c.input;
    rig.host->address = c.address;
    rig.make();
    rig.guide->openIfFirstRun(false);
    ASSERT_TRUE(rig.guide->isOpen()) << c.saved;
    EXPECT_EQ(rig.model().step(), c.opens) << c.saved;
    EXPECT_EQ(rig.savedStep(), FirstRunGuidePolicy::rawValue(c.opens)) << c.saved;
  }
}

TEST(FirstRunGuideTest, OpenWhileOpenOnlyBringsItForward) {
  GuideRig rig;
  rig.make();
  rig.guide->open(false);
  rig.model().next();
  rig.guide->open(false);
  rig.guide->open(true);
  ASSERT_EQ(rig.windows.size(), 1u);
  EXPECT_EQ(rig.windows[0]->fronts, 3);
  EXPECT_EQ(rig.model().step(), Step::tailscale);
}

TEST(FirstRunGuideTest, RefreshPublishesOnlyChangesAndFollowsTheFacts) {
  GuideRig rig;
  rig.tailscale = {"/nonexistent/tailscale"};
  rig.make();
  rig.guide->open(false);
  int changes = 0;
  auto listening = rig.model().listen([&] { ++changes; });
  rig.main->advance(3);
  EXPECT_EQ(changes, 0);

  rig.host->input = true;
  rig.host->address = "100.64.0.9";
  rig.connected = true;
  rig.main->advance(1);
  EXPECT_EQ(changes, 1);
  const auto state = rig.model().state();
  EXPECT_TRUE(state.input && state.tailscale && state.connected);
  EXPECT_FALSE(state.screen || state.screenNeedsRelaunch || state.tailscaleInstalled);
  // Allowed after launch: the host must start again to use it.
  rig.host->screen = true;
  rig.main->advance(1);
  EXPECT_TRUE(rig.model().state().screen);
  EXPECT_TRUE(rig.model().state().screenNeedsRelaunch);
  // A status event reads the connection at once.
  rig.connected = false;
  rig.guide->connectedChanged();
  EXPECT_FALSE(rig.model().state().connected);
}

TEST(FirstRunGuideTest, TailscaleIsInstalledWhenItsCommandLiesAtOneOfItsPlaces) {
  tavrin::test::TempHome home;
  const auto command = home.root() / "tailscale";
  EXPECT_FALSE(FirstRunGuide::installed({command.string()}));
  std::ofstream(command) << "#!/bin/sh\n";
  EXPECT_TRUE(FirstRunGuide::installed({"/nonexistent/tailscale", command.string()}));
  EXPECT_FALSE(FirstRunGuide::installed({home.root().string()}));
  // Without a way to run the command line, the button opens the download
  // page, installed or not.
  GuideRig rig;
  rig.tailscale = {command.string()};
  rig.make();
  rig.guide->open(false);
  EXPECT_TRUE(rig.model().state().tailscaleInstalled);
  rig.model().getTailscale();
  rig.main->advance(0);
  EXPECT_EQ(rig.workspace->opened(), std::vector<std::string>{FirstRunGuide::tailscaleDownload});
}

// Installed, the button signs in as a Linux user does, through the command
// line: a running service needs nothing; the sign-in page the service names
// (an https:// one only) opens in the browser, after asking a signed-out
// service to start a sign-in (a stopped one to come up) when it names none
// yet; where the command line cannot, the page says to run it in a
// terminal.
TEST(FirstRunGuideTest, InstalledTailscaleIsSignedInThroughItsCommandLine) {
  using SignIn = FirstRunGuideModel::State::SignIn;
  using Result = platform::ChildProcess::Result;
  const std::string page = "https://login.tailscale.example/a/12ab";
  const auto status = [](const std::string& state, const std::string& url) {
    return Result{Result::End::exited, 0, 0, R"({"BackendState":")" + state + R"(","AuthURL":")" + url + R"("})", ""};
  };
  struct Case {
    const char* what;
    // The answers to the runs in order; the last one answers any later run.
    std::vector<Result> answers;
    SignIn shown;
    std::vector<std::string> opened;
    std::vector<std::string> asked;
  };
  const Result ended{Result::End::exited, 1, 0, "", ""};
  const Case cases[] = {
      {"running", {status("Running", "")}, SignIn::none, {}, {"status"}},
      {"a page named", {status("NeedsLogin", page)}, SignIn::browser, {page}, {"status"}},
      {"a sign-in started",
       {status("NeedsLogin", ""), ended, status("NeedsLogin", page)},
       SignIn::browser,
       {page},
       {"status", "login", "status"}},
      {"stopped, not allowed to start",
       {status("Stopped", ""), ended, status("Stopped", "")},
       SignIn::terminal,
       {},
       {"status", "up", "status"}},
      {"no web page",
       {status("NeedsLogin", "file:///etc/passwd"), ended},
       SignIn::terminal,
       {},
       {"status", "login", "status"}},
      {"no command line", {Result{}}, SignIn::terminal, {}, {"status", "login", "status"}},
  };
  tavrin::test::TempHome home;
  const auto command = home.root() / "tailscale";
  std::ofstream(command) << "#!/bin/sh\n";
  for (const auto& c : cases) {
    GuideRig rig;
    rig.tailscale = {command.string()};
    rig.children = std::make_shared<platform::fake::ChildProcess>();
    size_t next = 0;
    rig.children->setScript([&](const platform::ChildProcess::Command&) {
      const auto& answer = c.answers[std::min(next, c.answers.size() - 1)];
      ++next;
      return answer;
    });
    rig.make();
    rig.guide->open(false);
    rig.model().getTailscale();
    EXPECT_EQ(rig.model().state().signIn, SignIn::asking) << c.what;
    rig.main->advance(0);
    EXPECT_EQ(rig.model().state().signIn, c.shown) << c.what;
    EXPECT_EQ(rig.workspace->opened(), c.opened) << c.what;
    std::vector<std::string> asked;
    for (const auto& run : rig.children->commands()) {
      EXPECT_EQ(run.program, command.string()) << c.what;
      asked.push_back(run.arguments.at(0));
    }
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

// A page no browser takes (the opener finds none for web pages, or cannot
// be started) is said so on the page and in an alert that
// names the page, and the badge never promises a browser.
TEST(FirstRunGuideTest, APageNoBrowserOpensIsSaidSoInTheGuideAndAnAlert) {
  using SignIn = FirstRunGuideModel::State::SignIn;
  using Result = platform::ChildProcess::Result;
  const std::string page = "https://login.tailscale.example/a/12ab";
  tavrin::test::TempHome home;
  const auto command = home.root() / "tailscale";
  std::ofstream(command) << "#!/bin/sh\n";
  for (const bool noProgram : {true, false}) {
    for (const bool installed : {true, false}) {
      const auto what = ::testing::Message() << (noProgram ? "no browser set" : "no opener") << ", "
                                             << (installed ? "signing in" : "download page");
      GuideRig rig;
      if (installed) {
        rig.tailscale = {command.string()};
        rig.children = std::make_shared<platform::fake::ChildProcess>();
        rig.children->setScript([&](const platform::ChildProcess::Command&) {
          return Result{Result::End::exited, 0, 0, R"({"BackendState":"NeedsLogin","AuthURL":")" + page + R"("})", ""};
        });
      }
      if (noProgram)
        rig.workspace->setHasProgram(false);
      else
        rig.workspace->setOpens(false);
      rig.make();
      rig.guide->open(false);
      rig.moveTo(Step::tailscale);
      rig.model().getTailscale();
      rig.main->advance(0);
      EXPECT_EQ(rig.model().state().signIn, SignIn::notOpened) << what;
      EXPECT_TRUE(rig.workspace->opened().empty()) << what;
      const auto badge = GuidePages::page(rig.model()).badge;
      ASSERT_TRUE(badge) << what;
      EXPECT_EQ(badge->text, "ブラウザーでページを開けませんでした") << what;
      ASSERT_EQ(rig.recorded.windows.size(), 1u) << what;
      const auto& told = rig.recorded.windows[0]->content;
      EXPECT_EQ(told.message, DesktopLink::failedTitle) << what;
      EXPECT_NE(told.informative.find(installed ? page : std::string(FirstRunGuide::tailscaleDownload)),
                std::string::npos)
          << what;
    }
  }
}

TEST(FirstRunGuideTest, TheCodeIsMadeOncePerTextGoesWithTheAddressAndComesBack) {
  GuideRig rig;
  rig.text = "tavrin://100.64.0.1:5290?token=aaaa";
  rig.make();
  rig.guide->open(false);
  ASSERT_TRUE(rig.model().qr());
  int changes = 0;
  auto listening = rig.model().listen([&] { ++changes; });
  rig.main->advance(5);
  EXPECT_EQ(changes, 0);
  EXPECT_GE(rig.texts, 5);

  rig.text.reset();
  rig.main->advance(1);
  EXPECT_FALSE(rig.model().qr());
  EXPECT_EQ(changes, 1);
  rig.main->advance(2);
  EXPECT_EQ(changes, 1);

  rig.text = "tavrin://100.64.0.1:5290?token=aaaa";
  rig.main->advance(1);
  ASSERT_TRUE(rig.model().qr());
  EXPECT_EQ(*rig.model().qr(), *ConnectCode::make(*rig.text));
  // A new token is a new code, whatever the texts' hashes.
  rig.text = "tavrin://100.64.0.1:5290?token=bbbb";
  rig.main->advance(1);
  EXPECT_EQ(*rig.model().qr(), *ConnectCode::make(*rig.text));
  EXPECT_EQ(changes, 3);
}

TEST(FirstRunGuideTest, EachArrivalAtReadyTurnsTheLoginItemOn) {
  GuideRig rig;
  rig.make();
  rig.guide->open(false);
  EXPECT_TRUE(rig.model().state().login);
  rig.moveTo(Step::ready);
  EXPECT_TRUE(rig.loginOn);
  EXPECT_EQ(rig.loginChanges, 1);
  EXPECT_TRUE(rig.model().state().login);
  rig.model().setLogin(false);
  EXPECT_FALSE(rig.loginOn);
  EXPECT_FALSE(rig.model().state().login);
  rig.model().back();
  rig.model().next();
  EXPECT_TRUE(rig.loginOn);
  EXPECT_EQ(rig.loginChanges, 3);
  // Already on: left alone.
  rig.model().back();
  rig.model().next();
  EXPECT_EQ(rig.loginChanges, 3);
}

TEST(FirstRunGuideTest, ARefusedLoginItemIsLoggedAndTheSwitchShowsTheService) {
  tavrin::LogCapture log;
  GuideRig rig;
  rig.make();
  rig.guide->open(false);
  rig.loginRefuses = true;
  rig.moveTo(Step::ready);
  EXPECT_TRUE(log.contains("login item change failed: the service said no"));
  EXPECT_FALSE(rig.model().state().login);
  rig.loginRefuses = false;
  rig.loginOn = true;
  rig.main->advance(1);
  EXPECT_TRUE(rig.model().state().login);
  rig.loginRefuses = true;
  rig.model().setLogin(false);
  EXPECT_TRUE(rig.model().state().login);
}

TEST(FirstRunGuideTest, ClosingByThePersonFinishesQuittingKeepsThePage) {
  {
    tavrin::LogCapture log;
    GuideRig rig;
    rig.make();
    rig.guide->openIfFirstRun(false);
    rig.moveTo(Step::connect);
    EXPECT_EQ(rig.savedStep(), "connect");
    rig.windows.back()->closeByPerson();
    EXPECT_FALSE(rig.guide->isOpen());
    EXPECT_TRUE(rig.done());
    EXPECT_EQ(rig.savedStep(), std::nullopt);
    EXPECT_TRUE(log.contains("first-run guide closed at connect"));
    // The refresh stopped with it.
    rig.texts = 0;
    rig.main->advance(3);
    EXPECT_EQ(rig.texts, 0);
    // Done, it still opens from the menu, at the first page.
    rig.guide->open(false);
    EXPECT_EQ(rig.model().step(), Step::hello);
    rig.model().next();
    rig.model().close();
    EXPECT_FALSE(rig.guide->isOpen());
    EXPECT_EQ(rig.savedStep(), std::nullopt);
    EXPECT_TRUE(log.contains("first-run guide closed at tailscale"));
  }
  {
    tavrin::LogCapture log;
    GuideRig rig;
    rig.make();
    rig.guide->openIfFirstRun(false);
    rig.moveTo(Step::connect);
    rig.guide->stop();
    EXPECT_FALSE(rig.guide->isOpen());
    EXPECT_FALSE(rig.done());
    EXPECT_EQ(rig.savedStep(), "connect");
    EXPECT_TRUE(log.contains("first-run guide left at connect as Veru quits"));
    // The next launch opens there again.
    rig.make();
    rig.guide->openIfFirstRun(false);
    EXPECT_EQ(rig.model().step(), Step::connect);
  }
}

TEST(FirstRunGuideTest, TheRestartStartsAShellWithOurPathAndQuits) {
  tavrin::LogCapture log;
  GuideRig rig;
  rig.make();
  rig.guide->open(false);
  rig.moveTo(Step::input);
  rig.model().relaunch();
  EXPECT_EQ(rig.savedStep(), "screen");
  ASSERT_EQ(rig.launched.size(), 1u);
  EXPECT_EQ(rig.launched[0],
            (std::vector<std::string>{"/bin/sh", "-c", "while kill -0 4242 2>/dev/null; do sleep 0.1; done; \"$0\"",
                                      "/opt/tavrin/QelHost"}));
  EXPECT_EQ(rig.quits, 1);
  EXPECT_TRUE(log.contains("first-run guide: relaunching for Screen Recording"));

  rig.launchError = "no shell";
  rig.model().relaunch();
  EXPECT_EQ(rig.quits, 1);
  EXPECT_TRUE(log.contains("relaunch failed: no shell"));
  EXPECT_TRUE(rig.guide->isOpen());
}

// The script run for real: it waits for a short-lived process, then starts
// the program it was given, whose path holds a space and a quote.
TEST(FirstRunGuideTest, TheRestartScriptWaitsForTheProcessThenStartsTheProgram) {
  tavrin::test::TempHome home;
  const auto folder = home.root() / "a b'c";
  std::filesystem::create_directories(folder);
  const auto marker = folder / "started";
  const auto program = folder / "host \"x\"";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
  }
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  // The process waited for: alive until the test lets it end.
  int gate[2];
  ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
  const pid_t waited = ::fork();
  ASSERT_GE(waited, 0);
  if (waited == 0) {
    ::close(gate[1]);
    char byte;
    [[maybe_unused]] auto n = ::read(gate[0], &byte, 1);
    ::_exit(0);
  }
  ::close(gate[0]);
  std::string error;
  ASSERT_TRUE(platform::linux::spawnDetached("/bin/sh", {"-c", FirstRunGuide::relaunchScript(waited), program.string()},
                                             &error))
      << error;
  // Still waiting while the process lives (it is not reaped: a zombie
  // still answers kill -0, so it is reaped first below).
  EXPECT_FALSE(tavrin::test::waitUntil([&] { return std::filesystem::exists(marker); }, 0.5));
  ::close(gate[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(waited, &status, 0), waited);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return std::filesystem::exists(marker); }, 10));
}

TEST(FirstRunGuideTest, ActionsHoldTheGuideWeakly) {
  GuideRig rig;
  rig.make();
  rig.guide->open(false);
  auto model = rig.guide->model();
  rig.guide.reset();
  model->next();
  model->relaunch();
  model->setLogin(true);
  model->close();
  EXPECT_TRUE(rig.launched.empty());
  EXPECT_FALSE(rig.loginOn);
}

using FirstRunGuideDeathTest = ::testing::Test;

TEST_F(FirstRunGuideDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GuideRig rig;
  rig.make();
  EXPECT_DEATH(std::thread([&rig] { rig.guide->open(false); }).join(), "runs off its queue main");
  EXPECT_DEATH(std::thread([&rig] { rig.guide->status({}); }).join(), "runs off its queue main");
}

}  // namespace first_run_guide_test
}  // namespace qel::app
