#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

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
  ASSERT_TRUE(made);
  struct stat info {};
  ASSERT_EQ(::lstat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  // A wider mode is narrowed again.
  ::chmod(made->c_str(), 0777);
  ASSERT_TRUE(paths.privateTemporary());
  ASSERT_EQ(::lstat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // A link planted in its place is not followed, nor is a plain file used.
  std::filesystem::remove(*made);
  std::filesystem::create_directory(home.root() / "elsewhere");
  std::filesystem::create_directory_symlink(home.root() / "elsewhere", paths.temporary);
  EXPECT_FALSE(paths.privateTemporary());
  std::filesystem::remove(paths.temporary);
  std::ofstream(paths.temporary) << "x";
  EXPECT_FALSE(paths.privateTemporary());
  // Another account's folder (only root can make one here).
  std::filesystem::remove(paths.temporary);
  if (::geteuid() == 0) {
    ASSERT_TRUE(std::filesystem::create_directory(paths.temporary));
    ASSERT_EQ(::chown(paths.temporary.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(paths.privateTemporary());
  }
}

TEST(Environment, BothEnvironmentsExist) {
  fake::Environment fakeEnv(Paths::under("/t"));
  linux::Environment linuxEnv(Paths::under("/t"));
  EXPECT_EQ(fakeEnv.name(), "fake");
  EXPECT_EQ(linuxEnv.paths().appSupport(), fakeEnv.paths().appSupport());
}

}  // namespace paths_test
}  // namespace platform
