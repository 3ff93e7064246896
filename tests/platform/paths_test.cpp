#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "core/log.h"
#include "core/widget_snapshot.h"
#include "platform/fake/environment.h"
#include "platform/linux/environment.h"
#include "platform/paths.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace paths_test {

TEST(Paths, TavrinHomeMovesEveryRoot) {
  auto paths = Paths::from({{"TAVRIN_HOME", "/t"}, {"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x"}});
  EXPECT_EQ(paths.appSupport(), "/t/data/Tavrin Veru");
  EXPECT_EQ(paths.keychainFile(), "/t/config/jp.fenwit.corvane.host/keychain.json");
  EXPECT_EQ(paths.defaultsFile(), "/t/config/jp.fenwit.corvane.host/defaults.json");
}

TEST(Paths, FollowsXdgWithDefaults) {
  auto defaults = Paths::from({{"HOME", "/home/u"}});
  EXPECT_EQ(defaults.appSupport(), "/home/u/.local/share/Tavrin Veru");
  EXPECT_EQ(defaults.configFolder(), "/home/u/.config/jp.fenwit.corvane.host");
  auto xdg = Paths::from({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "relative"}});
  EXPECT_EQ(xdg.dataHome, "/d");
  EXPECT_EQ(xdg.configHome, "/home/u/.config");
}

TEST(Paths, GroupContainerIsTheWidgetsOwn) {
  // The desktop widget finds the feed without this library: both must name one folder.
  const tavrin::EnvironmentVariables environments[] = {
      {{"TAVRIN_HOME", "/t"}, {"XDG_DATA_HOME", "/x"}},
      {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}},
      {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative"}},
      {},
  };
  const std::string group(tavrin::WidgetSnapshot::groupID);
  for (const auto& environment : environments)
    EXPECT_EQ(Paths::from(environment).groupContainer(group), tavrin::WidgetSnapshot::container(environment));
}

TEST(Paths, DownloadsDocumentsAndTemporaryFolders) {
  auto moved = Paths::from({{"TAVRIN_HOME", "/t"}, {"TMPDIR", "/x"}, {"XDG_DOCUMENTS_DIR", "/elsewhere"}});
  EXPECT_EQ(moved.downloads, "/t/Downloads");
  EXPECT_EQ(moved.documents, "/t/Documents");
  EXPECT_EQ(moved.temporary, "/t/tmp");
  EXPECT_EQ(moved.shelfFolder(), "/t/data/Tavrin Veru/shelf");

  const auto uid = std::to_string(::geteuid());
  auto plain = Paths::from({{"HOME", "/nonexistent/u"}});
  EXPECT_EQ(plain.downloads, "/nonexistent/u/Downloads");
  EXPECT_EQ(plain.documents, "/nonexistent/u/Documents");
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"XDG_DOCUMENTS_DIR", "/srv/docs/"}}).documents, "/srv/docs/");
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"XDG_DOCUMENTS_DIR", "docs"}}).documents, "/h/Documents");
  EXPECT_EQ(plain.temporary, "/tmp/tavrin-" + uid);
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"TMPDIR", "/var/t"}}).temporary, "/var/t/tavrin-" + uid);
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"TMPDIR", "rel"}}).temporary, "/tmp/tavrin-" + uid);
  // The fallback is in the user's own cache folder.
  EXPECT_EQ(moved.fallbackTemporary, "/t/cache/jp.fenwit.corvane.host/tmp");
  EXPECT_EQ(Paths::from({{"HOME", "/h"}}).fallbackTemporary, "/h/.cache/jp.fenwit.corvane.host/tmp");
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}}).fallbackTemporary, "/c/jp.fenwit.corvane.host/tmp");
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"XDG_CACHE_HOME", "c"}}).fallbackTemporary,
            "/h/.cache/jp.fenwit.corvane.host/tmp");
}

TEST(Paths, DownloadsAndDocumentsFromUserDirs) {
  tavrin::test::TempHome home;
  const auto config = home.root() / "config";
  std::filesystem::create_directories(config);
  struct Case {
    const char* file;
    std::filesystem::path downloads;
    std::filesystem::path documents = "/h/Documents";
  };
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Ladungen\"\n", "/h/Ladungen"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"  XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\"\n", "/h/with \"quote"},
      // The home folder itself turns the folder off; relative paths are invalid.
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/h/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", "/h/Downloads"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/h/Downloads", "/h/Docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/h/Downloads", "/h/Documents"},
  };
  for (const auto& c : cases) {
    std::ofstream(config / "user-dirs.dirs") << c.file;
    auto paths = Paths::from({{"HOME", "/h"}, {"XDG_CONFIG_HOME", config.string()}});
    EXPECT_EQ(paths.downloads, c.downloads) << c.file;
    EXPECT_EQ(paths.documents, c.documents) << c.file;
  }
  // The environment's folder wins over the file's.
  EXPECT_EQ(Paths::from({{"HOME", "/h"}, {"XDG_CONFIG_HOME", config.string()}, {"XDG_DOCUMENTS_DIR", "/d"}}).documents,
            "/d");
}

TEST(Paths, PrivateTemporaryOnlyWhenOwnRealFolder) {
  tavrin::test::TempHome home;
  auto paths = home.paths();
  auto made = paths.privateTemporary();
  ASSERT_EQ(made, paths.temporary);
  struct stat info {};
  ASSERT_EQ(::lstat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // A wider mode is narrowed again.
  ::chmod(made->c_str(), 0777);
  ASSERT_EQ(paths.privateTemporary(), paths.temporary);
  ASSERT_EQ(::lstat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  std::filesystem::remove(*made);

  // What another account can put at the shared name first is passed over
  // for the fallback folder, and left as it is: a link (its target is not
  // touched), a plain file, another account's folder (only root can make
  // one here).
  const auto elsewhere = home.root() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  std::vector<std::pair<std::string, std::function<void()>>> planted = {
      {"a link", [&] { std::filesystem::create_directory_symlink(elsewhere, paths.temporary); }},
      {"a file", [&] { std::ofstream(paths.temporary) << "x"; }},
  };
  if (::geteuid() == 0)
    planted.push_back({"another account's folder", [&] {
                         std::filesystem::create_directory(paths.temporary);
                         ::chmod(paths.temporary.c_str(), 0755);
                         ASSERT_EQ(::chown(paths.temporary.c_str(), 65534, 65534), 0);
                       }});
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    std::filesystem::remove_all(paths.fallbackTemporary);
    plant();
    tavrin::LogCapture log;
    EXPECT_EQ(paths.privateTemporary(), paths.fallbackTemporary);
    EXPECT_TRUE(log.contains("temporary folder: " + paths.temporary.string()));
    ASSERT_EQ(::lstat(paths.fallbackTemporary.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(paths.temporary.c_str(), &info), 0);
    if (!S_ISLNK(info.st_mode)) {
      EXPECT_NE(info.st_mode & 07777, 0700u);
    }
    ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    std::filesystem::remove(paths.temporary);
  }
  // Neither: nothing.
  std::filesystem::remove_all(paths.fallbackTemporary);
  std::filesystem::create_directories(paths.fallbackTemporary.parent_path());
  std::filesystem::create_directory_symlink(elsewhere, paths.fallbackTemporary);
  std::filesystem::create_directory_symlink(elsewhere, paths.temporary);
  EXPECT_FALSE(paths.privateTemporary());
  ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST(Environment, BothEnvironmentsExist) {
  fake::Environment fakeEnv(Paths::under("/t"));
  linux::Environment linuxEnv(Paths::under("/t"));
  EXPECT_EQ(fakeEnv.name(), "fake");
  EXPECT_EQ(linuxEnv.paths().appSupport(), fakeEnv.paths().appSupport());
}

}  // namespace paths_test
}  // namespace platform
