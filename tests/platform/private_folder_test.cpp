// A folder the host empties and writes into, opened without following a
// link at its name.
#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_home.h"

namespace platform {
namespace private_folder_test {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PrivateFolder, OpensOnlyAFolderOfThisUsersOwnAndLeavesAnythingElseAsItIs) {
  struct Case {
    const char* what;
    // Makes what stands at `path`, with `elsewhere` a folder of its own.
    std::function<void(const fs::path& path, const fs::path& elsewhere)> make;
    std::string refusal;  // empty: opened
  };
  const Case cases[] = {
      {"nothing yet (made, parents too)", [](const fs::path&, const fs::path&) {}, ""},
      {"a folder open to others (tightened)",
       [](const fs::path& path, const fs::path&) {
         fs::create_directories(path);
         ::chmod(path.c_str(), 0755);
       },
       ""},
      {"a link to a folder",
       [](const fs::path& path, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, path); },
       " is a symbolic link; refused"},
      {"a link that leads nowhere",
       [](const fs::path& path, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere / "none", path); },
       " is a symbolic link; refused"},
      {"a file", [](const fs::path& path, const fs::path&) { writeText(path, "text"); }, " is not a folder; refused"},
      {"another user's folder",
       [](const fs::path& path, const fs::path&) {
         fs::create_directories(path);
         ::chmod(path.c_str(), 0755);
         ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
       },
       " belongs to another user; refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) continue;  // needs chown
    tavrin::test::TempHome home;
    const auto elsewhere = home.root() / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    writeText(elsewhere / "keep.jpg", "theirs");
    const auto path = home.root() / "tmp" / "notices";
    fs::create_directories(path.parent_path());
    c.make(path, elsewhere);
    auto opened = PrivateFolder::open(path);
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::shared_ptr<PrivateFolder>>(opened)) << std::get<std::string>(opened);
      EXPECT_EQ(modeOf(path), 0700u);
      EXPECT_EQ(std::get<std::shared_ptr<PrivateFolder>>(opened)->path(), path);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(opened));
      EXPECT_EQ(std::get<std::string>(opened), path.string() + c.refusal);
    }
    // Whatever stood there, what lies elsewhere is untouched.
    EXPECT_EQ(modeOf(elsewhere), 0755u);
    EXPECT_EQ(readText(elsewhere / "keep.jpg"), "theirs");
    EXPECT_FALSE(fs::exists(elsewhere / "none"));
  }
}

TEST(PrivateFolder, EmptiesAndWritesTheFolderItOpenedEvenWhenALinkTakesItsPlace) {
  tavrin::test::TempHome home;
  const auto path = home.root() / "thumbs";
  const auto elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere / "inner");
  writeText(elsewhere / "keep.jpg", "theirs");
  fs::create_directories(path / "sub");
  writeText(path / "old.jpg", "old");
  writeText(path / "kept.jpg", "kept");
  writeText(path / "sub" / "deep.jpg", "deep");
  fs::create_symlink(elsewhere / "keep.jpg", path / "link.jpg");
  auto opened = PrivateFolder::open(path);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<PrivateFolder>>(opened));
  const auto folder = std::get<std::shared_ptr<PrivateFolder>>(opened);
  EXPECT_TRUE(folder->hasFile("kept.jpg"));
  EXPECT_FALSE(folder->hasFile("link.jpg"));
  EXPECT_FALSE(folder->hasFile("sub"));

  // Files and links go (a link itself, not what it leads to); folders stay.
  EXPECT_EQ(folder->removeFiles([](const std::string& name) { return name != "kept.jpg"; }), 2u);
  EXPECT_FALSE(fs::exists(path / "old.jpg"));
  EXPECT_FALSE(fs::is_symlink(path / "link.jpg"));
  EXPECT_EQ(readText(elsewhere / "keep.jpg"), "theirs");
  EXPECT_EQ(readText(path / "sub" / "deep.jpg"), "deep");
  EXPECT_EQ(readText(path / "kept.jpg"), "kept");

  // The folder moved away and a link put in its place: the writes and
  // deletions still go to the folder that was opened.
  fs::rename(path, home.root() / "moved");
  fs::create_directory_symlink(elsewhere, path);
  EXPECT_EQ(folder->writeFile("new.jpg", "mine", 0600), "");
  EXPECT_EQ(readText(home.root() / "moved" / "new.jpg"), "mine");
  EXPECT_EQ(modeOf(home.root() / "moved" / "new.jpg"), 0600u);
  folder->removeFiles([](const std::string&) { return true; });
  EXPECT_EQ(readText(elsewhere / "keep.jpg"), "theirs");
  EXPECT_FALSE(fs::exists(elsewhere / "new.jpg"));
}

}  // namespace private_folder_test
}  // namespace platform
