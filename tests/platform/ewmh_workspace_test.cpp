// Opening and revealing through the workspace: the file manager asked over
// dbus-send (a stand-in runs it here), the opener waited for a while, then
// left to run on its own.
#include "platform/linux/ewmh_workspace.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>

#include "platform/fake/child_process.h"
#include "platform/linux/detached_spawn.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace ewmh_workspace_test {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program that notes its process id and arguments, then stays.
std::filesystem::path staying(const tavrin::test::TempHome& home) {
  const auto script = home.root() / "opener";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (home.root() / "pid").string() << ".tmp'\necho \"$@\" > '"
                        << (home.root() / "args").string() << "'\nmv '" << (home.root() / "pid").string() << ".tmp' '"
                        << (home.root() / "pid").string() << "'\nexec sleep 60\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(EwmhWorkspace, FileUrisEscapeEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(EwmhWorkspace::fileUri("/tmp/a b,c/ä%.pdf"), "file:///tmp/a%20b%2Cc/%C3%A4%25.pdf");
  EXPECT_EQ(EwmhWorkspace::fileUri("/home/u/Downloads/x-1_2~.txt"), "file:///home/u/Downloads/x-1_2~.txt");
}

// No file manager on the bus; xdg-mime names `folders` for folders.
void noFileManager(fake::ChildProcess& children, std::string folders) {
  children.setScript([folders](const ChildProcess::Command& command) {
    if (command.program == "xdg-mime")
      return ChildProcess::Result{ChildProcess::Result::End::exited, 0, 0, folders, ""};
    return ChildProcess::Result{ChildProcess::Result::End::exited, 1, 0, "", ""};
  });
}

TEST(EwmhWorkspace, RevealAsksTheFileManagerAndElseOpensTheFolder) {
  tavrin::test::TempHome home;
  auto children = std::make_shared<fake::ChildProcess>();
  children->answer("method return\n");
  EwmhWorkspace workspace(nullptr, children, staying(home).string(), 0.5);
  const auto file = home.root() / "Downloads" / "a,b.pdf";
  EXPECT_TRUE(workspace.reveal(file));
  ASSERT_EQ(children->commands().size(), 1u);
  const auto asked = children->commands()[0];
  EXPECT_EQ(asked.program, "dbus-send");
  EXPECT_EQ(asked.arguments,
            (std::vector<std::string>{"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                      "array:string:" + EwmhWorkspace::fileUri(file), "string:"}));
  EXPECT_FALSE(std::filesystem::exists(home.root() / "pid"));

  // No program for folders: nothing is started, and the reveal says so.
  noFileManager(*children, "\n");
  EXPECT_FALSE(workspace.reveal(file));
  EXPECT_EQ(children->commands().back().arguments, (std::vector<std::string>{"query", "default", "inode/directory"}));
  noFileManager(*children, "files.desktop\n");
  EXPECT_TRUE(workspace.reveal(file));
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return std::filesystem::exists(home.root() / "pid"); }));
  const pid_t opener = std::stoi(contents(home.root() / "pid"));
  EXPECT_EQ(contents(home.root() / "args"), EwmhWorkspace::fileUri(file.parent_path()) + "\n");
  // Left running in another session, so that nothing we end ends it.
  EXPECT_GT(::getsid(opener), 0);
  EXPECT_NE(::getsid(opener), ::getsid(0));
  ::kill(opener, SIGKILL);
}

TEST(EwmhWorkspace, AnOpenerThatCannotBeStartedIsReported) {
  EXPECT_FALSE(spawnDetached("/nonexistent/tavrin-opener", {"file:///tmp"}));
  EwmhWorkspace workspace(nullptr, nullptr, "/nonexistent/tavrin-opener");
  EXPECT_EQ(workspace.open("file:///tmp"), Workspace::Opened::failed);
  EXPECT_FALSE(workspace.reveal("/tmp/x"));
}

// $BROWSER as the test sets it, put back as it was at the end.
struct BrowserVariable {
  explicit BrowserVariable(const char* value) {
    if (const char* was = std::getenv("BROWSER")) before = was;
    if (value)
      ::setenv("BROWSER", value, 1);
    else
      ::unsetenv("BROWSER");
  }
  ~BrowserVariable() {
    if (before)
      ::setenv("BROWSER", before->c_str(), 1);
    else
      ::unsetenv("BROWSER");
  }
  std::optional<std::string> before;
};

// The opener's status tells whether anything took the location; one still
// running at the deadline (a browser kept in the foreground) took it and is
// left to run. "Found no way" while $BROWSER names a browser means that
// browser was started and failed.
TEST(EwmhWorkspace, TheOpenersStatusSaysWhetherTheLocationWasTaken) {
  tavrin::test::TempHome home;
  using Opened = Workspace::Opened;
  const std::vector<std::tuple<std::string, std::string, const char*, Opened>> cases = {
      {"opened", "exit 0", nullptr, Opened::taken},
      {"no way to open it", "exit 3", nullptr, Opened::noProgram},
      {"no way, an empty BROWSER", "exit 3", "", Opened::noProgram},
      {"no way, BROWSER naming only the opener", "exit 3", ":xdg-open:", Opened::noProgram},
      {"the set browser failed", "exit 3", "/usr/bin/failing-browser", Opened::browserFailed},
      {"every browser of a list failed", "exit 3", "xdg-open:firefox %s:", Opened::browserFailed},
      {"the program it started failed", "exit 4", "/usr/bin/failing-browser", Opened::failed},
      {"the opener failed", "exit 1", nullptr, Opened::failed},
      {"killed", "kill -9 $$", nullptr, Opened::failed},
  };
  // An opener that ends is waited for until it does: the deadline is only
  // a bound, which a loaded machine must not reach before a shell exits.
  for (const auto& [what, body, browser, taken] : cases) {
    const BrowserVariable set(browser);
    const auto script = home.root() / "opener";
    std::ofstream(script, std::ios::trunc) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_EQ(EwmhWorkspace(nullptr, nullptr, script.string(), 60).open("https://example.invalid/"), taken) << what;
  }
  // One still in the foreground at its deadline took the location, and is
  // left to run.
  EXPECT_EQ(EwmhWorkspace(nullptr, nullptr, staying(home).string(), 0.5).open("https://example.invalid/"),
            Opened::taken);
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return std::filesystem::exists(home.root() / "pid"); }, 30));
  const pid_t foreground = std::stoi(contents(home.root() / "pid"));
  EXPECT_EQ(::kill(foreground, 0), 0) << "a still running opener is never ended";
  ::kill(foreground, SIGKILL);
}

// The host's stop ends the wait for an opener that keeps running (which is
// left to run), and no opener or file manager is asked afterwards.
TEST(EwmhWorkspace, AStopEndsTheOpenersWaitAndStartsNoOther) {
  tavrin::test::TempHome home;
  auto children = std::make_shared<platform::fake::ChildProcess>();
  EwmhWorkspace workspace(nullptr, children, staying(home).string(), 60);
  auto waiting = std::async(std::launch::async, [&] { return workspace.open("https://example.invalid/"); });
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return std::filesystem::exists(home.root() / "pid"); }));
  const pid_t opener = std::stoi(contents(home.root() / "pid"));
  workspace.stop();
  // Far sooner than the opener's 60 s.
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), Workspace::Opened::taken) << "still running: it took the address";
  std::filesystem::remove(home.root() / "pid");
  EXPECT_EQ(workspace.open("https://example.invalid/"), Workspace::Opened::failed);
  EXPECT_FALSE(workspace.reveal(home.root() / "file"));
  EXPECT_TRUE(children->commands().empty());
  EXPECT_FALSE(std::filesystem::exists(home.root() / "pid")) << "another opener was started";
  EXPECT_EQ(::kill(opener, 0), 0) << "the opener is left to run";
  ::kill(opener, SIGKILL);
}

// Which program opens a link: xdg-mime asked about the scheme alone, with a
// time-out; this application and odd schemes give nothing.
TEST(EwmhWorkspace, LinkApplicationsComeFromTheSchemesDefaultHandler) {
  auto children = std::make_shared<platform::fake::ChildProcess>();
  EwmhWorkspace workspace(nullptr, children);
  const std::vector<std::tuple<std::string, std::string, int, std::optional<std::string>>> cases = {
      {"corvane://desk:5290/#t=x", "viewer.desktop\n", 0, "viewer.desktop"},
      {"tavrin://desk", "  \n", 0, std::nullopt},
      {"tavrin://desk", "viewer.desktop\n", 1, std::nullopt},
      {"corvane://desk", std::string(Workspace::ownDesktopEntry) + "\n", 0, std::nullopt},
  };
  for (const auto& [url, output, code, program] : cases) {
    children->answer(output, code);
    EXPECT_EQ(workspace.linkApplication(url), program) << url << " " << output;
  }
  const auto asked = children->commands();
  ASSERT_EQ(asked.size(), cases.size());
  EXPECT_EQ(asked[0],
            (ChildProcess::Command{
                "xdg-mime", {"query", "default", "x-scheme-handler/corvane"}, EwmhWorkspace::linkQueryTimeout}));
  for (const auto* odd : {"no scheme", ":x", "1abc://x", "a b://x", "-x:y", "x;rm:y"})
    EXPECT_EQ(workspace.linkApplication(odd), std::nullopt) << odd;
  EXPECT_EQ(children->commands().size(), cases.size()) << "an odd scheme is never asked about";
  EXPECT_EQ(EwmhWorkspace(nullptr).linkApplication("corvane://desk"), std::nullopt);
}

}  // namespace ewmh_workspace_test
}  // namespace platform::linux
