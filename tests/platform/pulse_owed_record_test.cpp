// Where a host keeps the record of what it moved while another process of
// the same data folder holds the records' lock, and that the guard and the
// next run still find it.
#include "platform/linux/pulse_owed_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/linux/pulse_marks.h"
#include "tests/support/temp_home.h"

namespace platform::linux::pulse {
namespace pulse_owed_record_test {

const std::string mark = "\"a server\"";

Owed owedHere(const std::filesystem::path& folder) {
  Owed owed;
  owed.sink = sinkName(folder, 0);
  owed.owner = ownerMark(getpid());
  owed.output = "speakers";
  owed.silenced["speakers"] = false;
  return owed;
}

// The lock as another process holds it: another open file description.
class HeldElsewhere {
 public:
  explicit HeldElsewhere(const std::filesystem::path& record) {
    fd_ = open((record.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldElsewhere() {
    if (fd_ >= 0) close(fd_);
  }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Written, rewritten and removed, with the lock free and held elsewhere:
// the record stands at its own name only when this process could take the
// lock, beside it otherwise, stays where it first stood, and is found by
// what reads the records either way.
TEST(PulseOwedRecord, AWriteOfOurOwnTakesTheOwnNameOnlyWithTheLockAndOtherwiseStandsBeside) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held elsewhere" : "free");
    tavrin::test::TempHome home;
    const auto folder = home.paths().appSupport();
    std::filesystem::create_directories(folder);
    const auto path = folder / "sound-moved.json";
    OwedRecord record(path, ownerMark(getpid()));
    std::optional<HeldElsewhere> lock;
    if (held) {
      lock.emplace(path);
      ASSERT_TRUE(lock->held());
    }
    auto owed = owedHere(folder);
    {
      OwedRecord::Write writing(record);
      record.store(recordText(owed, mark), mark, {});
    }
    auto found = readRecords(path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path == path, !held);
    EXPECT_EQ(found[0].leftover.owed.silenced, owed.silenced);
    const auto at = found[0].path;

    // The lock let go meanwhile: the record stays where it stands.
    lock.reset();
    owed.silenced["headphones"] = true;
    {
      OwedRecord::Write writing(record);
      record.store(recordText(owed, mark), mark, {});
    }
    found = readRecords(path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, at);
    EXPECT_EQ(found[0].leftover.owed.silenced, owed.silenced);

    {
      OwedRecord::Write writing(record);
      record.store("", mark, {});
    }
    EXPECT_TRUE(readRecords(path).empty());
    EXPECT_FALSE(std::filesystem::exists(at));
  }
}

// A give-back of what others left, while another process holds the lock:
// it waits a short while, then goes on without it, and what it gave back
// is kept as this process's record beside the one it read, which goes.
TEST(PulseOwedRecord, AGiveBackWhoseLockIsHeldElsewhereGoesOnWithoutIt) {
  tavrin::test::TempHome home;
  const auto folder = home.paths().appSupport();
  std::filesystem::create_directories(folder);
  const auto path = folder / "sound-moved.json";
  // A run that is gone left this.
  auto left = owedHere(folder);
  left.owner = "1:1";
  {
    OwedRecord other(path, left.owner);
    OwedRecord::Write writing(other);
    other.store(recordText(left, mark), mark, {});
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  HeldElsewhere lock(path);
  ASSERT_TRUE(lock.held());
  OwedRecord record(path, ownerMark(getpid()));
  {
    OwedRecord::Hold giving(record);
    const auto found = record.readAll();
    ASSERT_EQ(found.size(), 1u);
    record.store(recordText(owedHere(folder), mark), mark, found);
  }
  const auto found = readRecords(path);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].path, path);
  EXPECT_TRUE(recordOfThisProcess(found[0].leftover));
}

}  // namespace pulse_owed_record_test
}  // namespace platform::linux::pulse
