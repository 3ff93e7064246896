// Dropped content received into the drop folder, and the renaming of
// machine-made names, on real files in a temporary home.
#include "app/shelf_window/promised_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/uuid.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace promised_files_test {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Local time is UTC here, so that the names are known.
struct PromisedFilesTest : ::testing::Test {
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    if (zone) savedZone = zone;
    setenv("TZ", "UTC", 1);
    tzset();
    fs::create_directories(home.root() / "tmp");
  }
  void TearDown() override {
    if (savedZone)
      setenv("TZ", savedZone->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  fs::path file(const fs::path& folder, const std::string& name, const std::string& text = "x") {
    std::ofstream(folder / name) << text;
    return folder / name;
  }
  tavrin::test::TempHome home;
  PromisedFiles files{home.root() / "tmp"};
  // 2026-12-15 09.05.07 UTC.
  double at = 1797325507;
  std::optional<std::string> savedZone;
};

TEST_F(PromisedFilesTest, MachineMadeNamesBecomeTheTimeOfArrivalAndNothingIsReplaced) {
  const auto folder = home.root() / "in";
  fs::create_directories(folder);
  const std::string stamped = "画像 2026-12-15 9.05.07";
  struct Case {
    const char* name;
    std::string after;
  };
  const Case cases[] = {
      {"uuid=1234.PNG", stamped + ".png"},
      // A second picture of the same second keeps its received name.
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F.png", ""},
      {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", stamped},
      {"Holiday.PNG", "Holiday.PNG"},
      {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F-2.png", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F-2.png"},
  };
  for (const auto& c : cases) {
    const auto source = file(folder, c.name, c.name);
    const auto named = PromisedFiles::named(source, at);
    const std::string expected = c.after.empty() ? c.name : c.after;
    EXPECT_EQ(named, folder / expected) << c.name;
    EXPECT_EQ(read(named), c.name) << c.name;
  }
  // A bare UUID in lower case gets the new name when it is free.
  const auto later = PromisedFiles::named(file(folder, "e621e1f8-c36c-495a-93fc-0c247a3e6e5f.GIF"), at + 60);
  EXPECT_EQ(later, folder / "画像 2026-12-15 9.06.07.gif");
}

TEST_F(PromisedFilesTest, ContentIsReceivedIntoAFolderOfItsOwnUnderASafeName) {
  DroppedItem picture;
  picture.type = "image/png";
  picture.data = {1, 2, 3};
  picture.suggestedName = "uuid=AB12";
  const auto first = files.receive(picture, at);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->filename(), "画像 2026-12-15 9.05.07.png");
  EXPECT_EQ(first->parent_path().parent_path(), home.root() / "tmp" / "Tavrin Veru drops");
  EXPECT_TRUE(tavrin::Uuid::parse(first->parent_path().filename().string()));
  EXPECT_EQ(first->parent_path().filename().string(),
            tavrin::Uuid::parse(first->parent_path().filename().string())->text());
  struct stat status {};
  ASSERT_EQ(stat(files.folder()->c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // A suggested path is only its last component, and only a plain name.
  struct Case {
    std::optional<std::string> suggested;
    std::string type;
    std::string name;
  };
  const Case cases[] = {
      {"../../escape.png", "image/png", "escape.png"},
      {"..\\evil", "image/png", "evil.png"},
      {"..", "image/jpeg", "file.jpg"},
      {"bad\nname", "image/png", "file.png"},
      // Without a suggestion: named by the time of arrival, as a picture
      // dragged as data only.
      {std::nullopt, "image/png", "画像 2026-12-15 9.05.07.png"},
      {std::nullopt, "application/x-unknown", "画像 2026-12-15 9.05.07"},
      {"Report.pdf", "application/pdf", "Report.pdf"},
  };
  for (const auto& c : cases) {
    DroppedItem item;
    item.type = c.type;
    item.data = {7};
    item.suggestedName = c.suggested;
    const auto received = files.receive(item, at);
    ASSERT_TRUE(received) << c.name;
    EXPECT_EQ(received->filename(), c.name);
    EXPECT_EQ(received->parent_path().parent_path(), *files.folder()) << c.name;
  }
  // Nothing to receive: no file, no folder.
  DroppedItem empty;
  empty.type = "image/png";
  EXPECT_EQ(files.receive(empty, at), std::nullopt);
  EXPECT_EQ(files.receive(DroppedItem{}, at), std::nullopt);

  files.emptyFolder();
  EXPECT_FALSE(fs::exists(*files.folder()));
  files.emptyFolder();
  EXPECT_EQ(PromisedFiles(std::nullopt).receive(picture, at), std::nullopt);
}

TEST_F(PromisedFilesTest, AFolderNotOursIsNoDropFolder) {
  fs::create_symlink(home.root(), home.root() / "tmp" / "Tavrin Veru drops");
  EXPECT_EQ(files.newFolder(), std::nullopt);
}

}  // namespace promised_files_test
}  // namespace qel::app
