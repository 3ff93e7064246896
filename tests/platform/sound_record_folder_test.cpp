// The record of the moved sound written into the data folder as that folder
// stands: a link to a folder this user shares with others, a folder of
// 0755, a read-only one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/log.h"
#include "platform/linux/pulse_owed_record.h"
#include "tests/support/file_modes_bind.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace platform::linux::pulse {
namespace sound_record_folder_test {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Only a folder the record makes is made private: one that stands keeps its
// mode, and a read-only one is said in the log and keeps what it holds.
TEST(SoundRecordFolder, TheDataFolderKeepsItsModeAndWhatItHolds) {
  const struct {
    const char* what;
    unsigned mode;
    bool linked;
  } cases[] = {
      {"a link to a shared folder", 01777, true},
      {"a folder of 0755", 0755, false},
      {"a read-only folder", 0555, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavrin::test::TempHome home;
    const auto target = home.root() / "target";
    fs::create_directory(target);
    tavrin::test::writeText(target / "kept.txt", "kept");
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    const auto folder = c.linked ? home.root() / "linked" : target;
    if (c.linked) fs::create_directory_symlink(target, folder);
    const bool writable = c.mode != 0555;
    tavrin::LogCapture log;
    {
      // Root is held to the folder's mode, as any user is.
      tavrin::test::FileModesBind bound;
      OwedRecord record(folder / "sound-moved.json", "1:2");
      OwedRecord::Hold hold(record);
      record.store("{\"owed\":1}", "mark", {});
    }
    EXPECT_EQ(modeOf(target), c.mode);
    EXPECT_EQ(fs::is_symlink(folder), c.linked);
    EXPECT_EQ(tavrin::test::readText(target / "kept.txt"), "kept");
    EXPECT_EQ(fs::exists(target / "sound-moved.json"), writable);
    EXPECT_EQ(log.contains("sound: could not keep the record of the moved sound: "), !writable);
    ::chmod(target.c_str(), 0700);
  }
  // A folder that is missing is made, private.
  tavrin::test::TempHome home;
  OwedRecord record(home.root() / "made" / "sound-moved.json", "1:2");
  OwedRecord::Hold hold(record);
  record.store("{\"owed\":1}", "mark", {});
  EXPECT_EQ(modeOf(home.root() / "made"), 0700u);
  EXPECT_TRUE(fs::exists(home.root() / "made" / "sound-moved.json"));
}

}  // namespace sound_record_folder_test
}  // namespace platform::linux::pulse
