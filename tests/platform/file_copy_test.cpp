#include "platform/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace file_copy_test {

namespace fs = std::filesystem;
using tavrin::test::readText;
using tavrin::test::writeText;

class FileCopyTest : public ::testing::Test {
 protected:
  fs::path at(const std::string& name) const { return home.root() / name; }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto& entry : fs::directory_iterator(home.root())) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }
  static unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

  tavrin::test::TempHome home;
};

TEST_F(FileCopyTest, NothingIsEverReplaced) {
  EXPECT_EQ(createExclusiveFile(at("new"), 0600), "");
  EXPECT_EQ(modeOf(at("new")), 0600u);
  EXPECT_NE(createExclusiveFile(at("new"), 0600), "");

  writeText(at("source"), "source");
  writeText(at("target"), "kept");
  EXPECT_NE(copyFileInto(at("source"), at("target"), 0600), "");
  EXPECT_NE(moveFileInto(at("source"), at("target"), 0600), "");
  EXPECT_EQ(readText(at("target")), "kept");
  EXPECT_EQ(readText(at("source")), "source");
  // Not even through a link in the target's place.
  fs::create_symlink(at("target"), at("link"));
  EXPECT_NE(copyFileInto(at("source"), at("link"), 0600), "");
  EXPECT_EQ(readText(at("target")), "kept");
  EXPECT_EQ(names(), (std::vector<std::string>{"link", "new", "source", "target"}));
}

TEST_F(FileCopyTest, CopiesAndMovesGiveRegularPrivateFiles) {
  writeText(at("a"), "alpha");
  ::chmod(at("a").c_str(), 0644);
  EXPECT_EQ(copyFileInto(at("a"), at("a copy"), 0600), "");
  EXPECT_EQ(readText(at("a copy")), "alpha");
  EXPECT_EQ(modeOf(at("a copy")), 0600u);
  EXPECT_EQ(modeOf(at("a")), 0644u);

  EXPECT_EQ(moveFileInto(at("a"), at("a moved"), 0600), "");
  EXPECT_FALSE(fs::exists(at("a")));
  EXPECT_EQ(modeOf(at("a moved")), 0600u);

  // A link is copied by content and deleted; what it points to stays.
  fs::create_symlink(at("a moved"), at("link"));
  EXPECT_EQ(moveFileInto(at("link"), at("from link"), 0600), "");
  EXPECT_FALSE(fs::is_symlink(at("from link")));
  EXPECT_EQ(readText(at("from link")), "alpha");
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("link"))));
  EXPECT_EQ(readText(at("a moved")), "alpha");

  // No folder, FIFO or device is taken, and none is waited on.
  fs::create_directories(at("folder"));
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  for (const fs::path& odd : {at("folder"), at("fifo"), fs::path("/dev/null")}) {
    EXPECT_NE(copyFileInto(odd, at("odd"), 0600), "") << odd;
    EXPECT_NE(moveFileInto(odd, at("odd"), 0600), "") << odd;
  }
  EXPECT_FALSE(fs::exists(at("odd")));
  EXPECT_TRUE(fs::exists(at("fifo")));
  EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST_F(FileCopyTest, HolesStayHolesAcrossFileSystems) {
  char pattern[] = "/dev/shm/tavrin-copy-XXXXXX";
  const int fd = ::mkstemp(pattern);
  ASSERT_GE(fd, 0);
  constexpr off_t size = off_t(1) << 32;
  ASSERT_EQ(::pwrite(fd, "start", 5, 0), 5);
  ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
  ::close(fd);
  EXPECT_EQ(moveFileInto(pattern, at("sparse"), 0600), "");
  EXPECT_FALSE(fs::exists(pattern));
  struct stat info {};
  ASSERT_EQ(::stat(at("sparse").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, size);
  EXPECT_LT(info.st_blocks * 512, 64 << 20);
  std::string tail(3, '\0');
  const int in = ::open(at("sparse").c_str(), O_RDONLY);
  ASSERT_EQ(::pread(in, tail.data(), 3, size - 3), 3);
  ::close(in);
  EXPECT_EQ(tail, "end");
}

// A source cut shorter after it was measured fails the copy instead of
// ending in zeros: the measured length is what the copy is told, and the
// file holds less by the time it is read (within its data, or in a
// trailing hole past the last data).
TEST_F(FileCopyTest, ASourceThatShrankIsAFailedCopy) {
  struct Case {
    const char* what;
    off_t dataBytes;  // written from the start
    off_t length;     // the file's length now (a hole past the data)
    off_t measured;   // the length the copy was told
    bool copies;
  };
  const Case cases[] = {
      {"whole", 300 << 10, 300 << 10, 300 << 10, true},
      {"with a trailing hole", 64 << 10, 1 << 20, 1 << 20, true},
      {"cut inside its data", 300 << 10, 300 << 10, 600 << 10, false},
      {"cut inside its trailing hole", 64 << 10, 512 << 10, 1 << 20, false},
      {"cut to nothing", 0, 0, 4096, false},
      {"grown: the measured part", 300 << 10, 300 << 10, 100 << 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data(static_cast<size_t>(c.dataBytes), 'x');
    writeText(at("source"), data);
    ASSERT_EQ(::truncate(at("source").c_str(), c.length), 0);
    const int in = ::open(at("source").c_str(), O_RDONLY);
    const int out = ::open(at("copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    const auto error = copyOpenFile(in, c.measured, out);
    ::close(in);
    ::close(out);
    if (c.copies) {
      EXPECT_EQ(error, "");
      auto expected = data.substr(0, static_cast<size_t>(std::min(c.dataBytes, c.measured)));
      expected.resize(static_cast<size_t>(c.measured), '\0');
      EXPECT_EQ(readText(at("copy")), expected);
    } else {
      EXPECT_NE(error.find("shorter"), std::string::npos) << error;
    }
  }
}

// A move from another file system copies into a name it takes with O_EXCL:
// a taken name is reported as such and left alone, and the source stays
// until the copy is whole. The same holds for a rename on one file system.
TEST_F(FileCopyTest, MovesTellATakenNameAndNeverReplaceIt) {
  struct stat shm {
  }, here{};
  ASSERT_EQ(::stat(home.root().c_str(), &here), 0);
  const bool otherFileSystem = ::stat("/dev/shm", &shm) == 0 && shm.st_dev != here.st_dev;
  for (const bool across : {false, true}) {
    if (across && !otherFileSystem) continue;
    SCOPED_TRACE(across ? "across file systems" : "one file system");
    const fs::path source =
        across ? fs::path("/dev/shm") / ("tavrin-move-" + std::to_string(::getpid())) : at("incoming.part");
    writeText(source, "payload");
    writeText(at("taken"), "kept");
    bool taken = false;
    EXPECT_NE(moveFileInto(source, at("taken"), 0644, &taken), "");
    EXPECT_TRUE(taken);
    EXPECT_EQ(readText(at("taken")), "kept");
    EXPECT_EQ(readText(source), "payload");
    // A folder that cannot be written is no taken name.
    fs::create_directories(at("locked"));
    ::chmod(at("locked").c_str(), 0500);
    if (::access(at("locked").c_str(), W_OK) != 0) {
      EXPECT_NE(moveFileInto(source, at("locked") / "name", 0644, &taken), "");
      EXPECT_FALSE(taken);
      EXPECT_EQ(readText(source), "payload");
    }
    ::chmod(at("locked").c_str(), 0700);
    EXPECT_EQ(moveFileInto(source, at("placed"), 0644, &taken), "");
    EXPECT_FALSE(taken);
    EXPECT_EQ(readText(at("placed")), "payload");
    EXPECT_EQ(modeOf(at("placed")), 0644u);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(names(), (std::vector<std::string>{"locked", "placed", "taken"}));
    fs::remove_all(at("locked"));
    fs::remove(at("placed"));
    fs::remove(at("taken"));
  }
}

TEST_F(FileCopyTest, SameContents) {
  const std::string big(200000, 'x');
  std::string late = big;
  late.back() = 'y';
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {{"", "", true},         {"abc", "abc", true}, {"abc", "abd", false},
               {"abc", "abcd", false}, {big, big, true},     {big, late, false}};
  for (const auto& c : cases) {
    writeText(at("a"), c.a);
    writeText(at("b"), c.b);
    EXPECT_EQ(sameFileContents(at("a"), at("b")), c.same) << c.a.size() << " " << c.b.size();
  }
  EXPECT_FALSE(sameFileContents(at("a"), at("missing")));
}

}  // namespace file_copy_test
}  // namespace platform
