// The handler of the copy links over the real xdg-mime, in a temporary home
// (HOME, the data and configuration homes): a fresh home is registered, an
// entry of ours or one that is gone is replaced, another program's choice
// stays; without xdg-mime nothing is written.
#include "platform/linux/xdg_link_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/clock.h"
#include "platform/fake/child_process.h"
#include "platform/linux/posix_child_process.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_home.h"

namespace platform::linux {
namespace xdg_link_handler_test {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A desktop session of no known kind whose every home is below one
// temporary folder, for this process and the tools it runs.
class LinkHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CURRENT_DESKTOP", "KDE_SESSION_VERSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", home.root().c_str(), 1);
    system = home.root() / "system";
    fs::create_directories(system / "applications");
    ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
    // A program the desktop's tools can find, as they look for the one an
    // entry starts.
    program = home.root() / "bin" / "QelHost";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  XdgLinkHandler handler(std::shared_ptr<ChildProcess> children = nullptr, std::optional<fs::path> runs = {}) {
    if (!children) children = std::make_shared<PosixChildProcess>(std::make_shared<tavrin::SystemClock>());
    return XdgLinkHandler(
        {home.root() / "data", home.root() / "config", {system}, std::move(children), [runs = runs.value_or(program)] {
           return std::optional<fs::path>(runs);
         }});
  }
  // What the desktop's query answers now, for the same homes. The query is
  // a shell script that starts a dozen programs: a loaded machine is given
  // the time it takes, and a query that did not end is no empty answer.
  std::string current() {
    PosixChildProcess children(std::make_shared<tavrin::SystemClock>());
    const auto query = children.run(
        {"env",
         {"XDG_DATA_HOME=" + (home.root() / "data").string(), "XDG_CONFIG_HOME=" + (home.root() / "config").string(),
          "XDG_DATA_DIRS=" + system.string(), "xdg-mime", "query", "default", XdgLinkHandler::mimeType},
         60});
    if (!query.succeeded()) return "(the query failed)";
    auto said = query.output;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    return said;
  }
  void installed(const std::string& name, const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / name) << "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
                                 << "MimeType=" << XdgLinkHandler::mimeType << ";\n";
  }
  // What the user's defaults list says for the links, as a desktop writes it.
  void chosen(const std::string& name) {
    fs::create_directories(home.root() / "config");
    std::ofstream(home.root() / "config" / "mimeapps.list") << "[Default Applications]\n"
                                                            << XdgLinkHandler::mimeType << "=" << name << "\n";
  }

  tavrin::test::TempHome home;
  fs::path system;
  fs::path program;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LinkHandlerTest, AFreshHomeIsRegisteredWithAnEntryNamingTheProgramThatRuns) {
  ASSERT_EQ(current(), "");
  auto links = handler();
  const auto said = links.ensure();
  const auto registered =
      "registered jp.fenwit.corvane.host.desktop (" + program.string() + ") for x-scheme-handler/tavrin-link (before: ";
  EXPECT_TRUE(said.starts_with(registered + "none); wrote ")) << said;
  EXPECT_EQ(current(), "jp.fenwit.corvane.host.desktop");
  const auto entryFile = home.root() / "data" / "applications" / "jp.fenwit.corvane.host.desktop";
  const auto entry = readAll(entryFile);
  // Bare, as xdg-open's own launcher reads the first word.
  EXPECT_NE(entry.find("\nExec=" + program.string() + " %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/tavrin-link;\n"), std::string::npos) << entry;

  // Again, by the same program: the entry stands as it was.
  EXPECT_EQ(links.ensure(), registered + "jp.fenwit.corvane.host.desktop)");
  // Another build of ours, in a folder whose name needs quotes, moves the
  // entry to itself.
  EXPECT_NE(handler(nullptr, fs::path("/home/me/tavrin veru/QelHost")).ensure().find("; wrote "), std::string::npos);
  EXPECT_NE(readAll(entryFile).find("\nExec=\"/home/me/tavrin veru/QelHost\" %u\n"), std::string::npos)
      << readAll(entryFile);
}

// A FIFO, a device or a 3 GiB sparse file in the entry's place is neither
// waited on nor read: the entry is written anew. (The desktop's own tool
// stands in: it would wait on the FIFO itself, up to its time limit.)
TEST_F(LinkHandlerTest, AHostileEntryIsWrittenAnew) {
  const auto entryFile = home.root() / "data" / "applications" / "jp.fenwit.corvane.host.desktop";
  auto children = std::make_shared<fake::ChildProcess>();
  children->answer("");
  for (const auto& hostile : tavrin::test::hostileFiles()) {
    SCOPED_TRACE(hostile.name);
    fs::create_directories(entryFile.parent_path());
    fs::remove(entryFile);
    hostile.make(entryFile);
    const auto said = handler(children).ensure();
    EXPECT_NE(said.find("; wrote "), std::string::npos) << said;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(entryFile)));
    EXPECT_NE(readAll(entryFile).find("\nExec=" + program.string() + " %u\n"), std::string::npos);
  }
}

TEST_F(LinkHandlerTest, AnotherProgramsChoiceStaysAndAnOldEntryOfOursIsReplaced) {
  installed("other-links.desktop", system / "applications");
  chosen("other-links.desktop");
  ASSERT_EQ(current(), "other-links.desktop");
  const auto said = handler().ensure();
  EXPECT_TRUE(
      said.starts_with("x-scheme-handler/tavrin-link opens with other-links.desktop, the user's choice: left "
                       "as it is"))
      << said;
  EXPECT_EQ(current(), "other-links.desktop");
  // Our entry is there for the user to pick.
  EXPECT_TRUE(fs::exists(home.root() / "data" / "applications" / "jp.fenwit.corvane.host.desktop"));

  // An entry of ours under an older name gives way.
  installed("jp.fenwit.corvane.host.old.desktop", home.root() / "data" / "applications");
  chosen("jp.fenwit.corvane.host.old.desktop");
  ASSERT_EQ(current(), "jp.fenwit.corvane.host.old.desktop");
  EXPECT_NE(handler().ensure().find("(before: jp.fenwit.corvane.host.old.desktop)"), std::string::npos);
  EXPECT_EQ(current(), "jp.fenwit.corvane.host.desktop");
}

TEST_F(LinkHandlerTest, WhatTheDesktopsAnswerMeans) {
  installed("other.desktop", system / "applications");
  installed("app.desktop", system / "applications" / "vendor");
  installed("mine.desktop", home.root() / "data" / "applications");
  const struct {
    const char* answer;
    XdgLinkHandler::Choice choice;
  } cases[] = {
      {"", XdgLinkHandler::Choice::none},
      {"jp.fenwit.corvane.host.desktop", XdgLinkHandler::Choice::ours},
      {"jp.fenwit.corvane.host.widget.clipboard.desktop", XdgLinkHandler::Choice::ours},
      {"other.desktop", XdgLinkHandler::Choice::other},
      {"mine.desktop", XdgLinkHandler::Choice::other},
      // A desktop file ID's dash may stand for a sub-folder.
      {"vendor-app.desktop", XdgLinkHandler::Choice::other},
      {"removed.desktop", XdgLinkHandler::Choice::gone},
      {"../other.desktop", XdgLinkHandler::Choice::gone},
  };
  const auto links = handler();
  for (const auto& c : cases) EXPECT_EQ(links.judge(c.answer), c.choice) << c.answer;
}

TEST_F(LinkHandlerTest, WithoutXdgMimeNothingIsWrittenAndTheLogSaysWhy) {
  auto children = std::make_shared<fake::ChildProcess>();  // every run: not started
  const auto said = handler(children).ensure();
  EXPECT_TRUE(said.starts_with("xdg-mime query failed (")) << said;
  EXPECT_FALSE(fs::exists(home.root() / "data" / "applications"));
  // The tools get the homes given, whatever this process's own say.
  ASSERT_EQ(children->commands().size(), 1u);
  const auto command = children->commands().front();
  EXPECT_EQ(command.program, "env");
  EXPECT_EQ(command.arguments,
            (std::vector<std::string>{"XDG_DATA_HOME=" + (home.root() / "data").string(),
                                      "XDG_CONFIG_HOME=" + (home.root() / "config").string(), "xdg-mime", "query",
                                      "default", "x-scheme-handler/tavrin-link"}));

  // A query that answers, then a refused default: said so, the entry kept.
  children->setScript([](const ChildProcess::Command& command) {
    ChildProcess::Result result;
    result.end = ChildProcess::Result::End::exited;
    result.exitCode = command.arguments[3] == "default" ? 4 : 0;
    return result;
  });
  const auto refused = handler(children).ensure();
  EXPECT_TRUE(refused.starts_with("xdg-mime default failed (exit status 4); copy links are not registered; wrote "))
      << refused;
}

}  // namespace xdg_link_handler_test
}  // namespace platform::linux
