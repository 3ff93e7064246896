// Every state file the host or the widget reads, with what another program
// may put in its place: a FIFO, a device, a 3 GiB sparse file. Each read
// returns at once, refuses it, takes none of its size in memory and leaves
// it where it is; a mode repair never reaches through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "core/widget_snapshot.h"
#include "hostkit/shelf/shelf_folder.h"
#include "platform/keychain.h"
#include "platform/linux/file_keychain.h"
#include "platform/paths.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace state_files_test {

namespace fs = std::filesystem;

// The process's peak resident memory in KiB.
int64_t peakKB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(StateFiles, AHostileFileInAnyStateFilesPlaceIsRefusedAtOnce) {
  struct Reader {
    const char* name;
    // Where the file lies below a temporary home.
    std::function<fs::path(const tavrin::test::TempHome&)> place;
    // Reads it; true when it was refused as the file it is.
    std::function<bool(const tavrin::test::TempHome&)> refused;
  };
  const auto shelfRead = [](const char* name) {
    return [name](const tavrin::test::TempHome& home) {
      const auto read = ShelfFolder(home.paths().shelfFolder(), std::make_shared<tavrin::SystemClock>()).read(name);
      return read.state == ShelfFolder::Reading::damaged && read.bytes.empty();
    };
  };
  const Reader readers[] = {
      {"the keychain", [](const auto& home) { return home.paths().keychainFile(); },
       [](const auto& home) {
         const auto read = platform::linux::FileKeychain(home.paths().keychainFile()).read("service", "account");
         return read.status != platform::KeychainStatus::success && read.status != platform::KeychainStatus::notFound;
       }},
      {"the shelf's index", [](const auto& home) { return home.paths().shelfFolder() / ShelfFolder::indexName; },
       shelfRead(ShelfFolder::indexName)},
      {"the shelf's unread records",
       [](const auto& home) { return home.paths().shelfFolder() / ShelfFolder::unreadName; },
       shelfRead(ShelfFolder::unreadName)},
      {"the user's folders", [](const auto& home) { return home.root() / "config" / "user-dirs.dirs"; },
       [](const auto& home) {
         const auto paths = platform::Paths::from(
             {{"HOME", home.root().string()}, {"XDG_CONFIG_HOME", (home.root() / "config").string()}});
         return paths.downloads == home.root() / "Downloads";
       }},
      {"the widget's feed",
       [](const auto& home) { return home.root() / "group" / std::string(tavrin::WidgetSnapshot::fileName); },
       [](const auto& home) { return !tavrin::WidgetSnapshot::read(home.root() / "group"); }},
  };
  const auto before = peakKB();
  for (const auto& reader : readers) {
    for (const auto& hostile : tavrin::test::hostileFiles()) {
      SCOPED_TRACE(std::string(reader.name) + ", " + hostile.name);
      tavrin::test::TempHome home;
      const auto path = reader.place(home);
      fs::create_directories(path.parent_path());
      hostile.make(path);
      EXPECT_TRUE(reader.refused(home));
      // Still there, as it was: nothing is deleted or truncated.
      const auto status = fs::symlink_status(path);
      EXPECT_TRUE(fs::exists(status));
      if (fs::is_regular_file(status)) {
        EXPECT_EQ(fs::file_size(path), uintmax_t{3} << 30);
      }
    }
  }
  // None of the 3 GiB was read into memory.
  EXPECT_LT(peakKB() - before, 64 * 1024);
}

// The mode of a keychain or shelf record that is a link stays as it is:
// the link's target is read, never changed. A file of ours in its place
// gets 0600 as before.
TEST(StateFiles, AModeRepairNeverReachesThroughALink) {
  tavrin::test::TempHome home;
  const auto keychain = home.paths().keychainFile();
  const auto index = home.paths().shelfFolder() / ShelfFolder::indexName;
  fs::create_directories(keychain.parent_path());
  fs::create_directories(index.parent_path());
  const auto elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keychain.json")
      << R"({"version":1,"items":[{"service":"s","account":"a","data":"AQI="}]})";
  std::ofstream(elsewhere / "index.json") << R"({"items":[]})";
  for (const auto* name : {"keychain.json", "index.json"}) fs::permissions(elsewhere / name, fs::perms(0644));
  fs::create_symlink(elsewhere / "keychain.json", keychain);
  fs::create_symlink(elsewhere / "index.json", index);

  tavrin::LogCapture log;
  const auto read = platform::linux::FileKeychain(keychain).read("s", "a");
  EXPECT_EQ(read.status, platform::KeychainStatus::success);
  EXPECT_EQ(modeOf(elsewhere / "keychain.json"), 0644u);
  EXPECT_TRUE(log.contains("keychain: file is a link"));
  const auto record =
      ShelfFolder(home.paths().shelfFolder(), std::make_shared<tavrin::SystemClock>()).read("index.json");
  EXPECT_EQ(record.state, ShelfFolder::Reading::read);
  EXPECT_EQ(modeOf(elsewhere / "index.json"), 0644u);

  // Files of ours in their places are repaired.
  for (const auto& path : {keychain, index}) {
    fs::remove(path);
    fs::copy_file(elsewhere / path.filename(), path);
    fs::permissions(path, fs::perms(0644));
  }
  EXPECT_EQ(platform::linux::FileKeychain(keychain).read("s", "a").status, platform::KeychainStatus::success);
  EXPECT_EQ(ShelfFolder(home.paths().shelfFolder(), std::make_shared<tavrin::SystemClock>()).read("index.json").state,
            ShelfFolder::Reading::read);
  EXPECT_EQ(modeOf(keychain), 0600u);
  EXPECT_EQ(modeOf(index), 0600u);
}

}  // namespace state_files_test
}  // namespace qel
