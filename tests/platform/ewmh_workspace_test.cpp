// Opening and revealing through the workspace: the file manager asked over
// dbus-send (a stand-in runs it here), the opener left to run on its own.
#include "platform/linux/ewmh_workspace.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>

#include "platform/fake/child_process.h"
#include "platform/linux/detached_spawn.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace platform::linux {
namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program that notes its process id and arguments, then stays.
std::filesystem::path staying(const tavrin::test::TempHome& home) {
  const auto script = home.root() / "opener";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (home.root() / "pid").string() << ".tmp'\necho \"$@\" > '"
                        << (home.root() / "args").string() << "'\nmv '" << (home.root() / "pid").string()
                        << ".tmp' '" << (home.root() / "pid").string() << "'\nexec sleep 60\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST(EwmhWorkspace, FileUrisEscapeEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(EwmhWorkspace::fileUri("/tmp/a b,c/ä%.pdf"), "file:///tmp/a%20b%2Cc/%C3%A4%25.pdf");
  EXPECT_EQ(EwmhWorkspace::fileUri("/home/u/Downloads/x-1_2~.txt"), "file:///home/u/Downloads/x-1_2~.txt");
}

TEST(EwmhWorkspace, RevealAsksTheFileManagerAndElseOpensTheFolder) {
  tavrin::test::TempHome home;
  auto children = std::make_shared<fake::ChildProcess>();
  children->answer("method return\n");
  EwmhWorkspace workspace(nullptr, children, staying(home).string());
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

  children->answer("", 1);  // no file manager on the bus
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
  EXPECT_FALSE(workspace.open("file:///tmp"));
  EXPECT_FALSE(workspace.reveal("/tmp/x"));
}

}  // namespace
}  // namespace platform::linux
