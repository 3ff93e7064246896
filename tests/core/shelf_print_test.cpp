#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/shelf_print.h"
#include "core/text.h"
#include "tests/support/temp_home.h"

namespace tavrin {
namespace shelf_print_test {

std::span<const uint8_t> span(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(ShelfPrint, KnownValues) {
  EXPECT_EQ(ShelfPrint::text("abc"), "d92743ef07799a9d");
  EXPECT_EQ(ShelfPrint::image(span("abc")), "ca94d7c5623cdeec");
  EXPECT_EQ(ShelfPrint::text(""), "af63e94c860202a3");
  EXPECT_EQ(ShelfPrint::text("a\r\nb"), "d8d532ef07337392");
  EXPECT_EQ(ShelfPrint::text("a\nb"), "d8d532ef07337392");
  EXPECT_NE(ShelfPrint::text("a\rb"), ShelfPrint::text("a\nb"));
  EXPECT_EQ(ShelfPrint::file("a.txt", 3, span("abc"), std::nullopt), "fe488ea64a7502af");
  // An empty tail is still a tail only in what it adds: nothing.
  EXPECT_EQ(ShelfPrint::file("a.txt", 3, span("abc"), span("")), "fe488ea64a7502af");
}

TEST(ShelfPrint, PreviewKeepsTwoHundredCharacters) {
  std::string long_;
  for (int i = 0; i < 300; ++i) long_ += "\xE6\x97\xA5";  // 日
  EXPECT_EQ(text::graphemeCount(ShelfPrint::preview(long_)), 200u);
  EXPECT_EQ(ShelfPrint::preview(long_), long_.substr(0, 600));
  EXPECT_EQ(ShelfPrint::preview("short"), "short");
}

class ShelfPrintFile : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& content) {
    const auto path = home.root() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  test::TempHome home;
};

TEST_F(ShelfPrintFile, SamplesHeadAndTail) {
  constexpr size_t mib = ShelfPrint::fileSample;
  std::string exact(mib, 'a');
  exact[0] = 'x';
  EXPECT_EQ(ShelfPrint::fileAt(write("exact", exact), "shown.bin"),
            ShelfPrint::file("shown.bin", mib, span(exact), std::nullopt));

  // One byte over: the tail is the last MiB, starting at the second byte.
  std::string over = exact + "z";
  EXPECT_EQ(ShelfPrint::fileAt(write("over", over), "shown.bin"),
            ShelfPrint::file("shown.bin", mib + 1, span(over).first(mib), span(over).subspan(1)));

  EXPECT_EQ(ShelfPrint::fileAt(write("small", "abc"), "a.txt"), "fe488ea64a7502af");
  EXPECT_EQ(ShelfPrint::fileAt(write("empty", ""), "e"), ShelfPrint::file("e", 0, {}, std::nullopt));

  // Only the samples count: a different middle gives the same fingerprint.
  std::string one(3 * mib, 'm');
  std::string two = one;
  two[mib + 10] = '!';
  EXPECT_EQ(ShelfPrint::fileAt(write("one", one), "n"), ShelfPrint::fileAt(write("two", two), "n"));
  EXPECT_NE(ShelfPrint::fileAt(write("two", two), "n"), ShelfPrint::fileAt(write("two", two), "other name"));
}

TEST_F(ShelfPrintFile, MissingOrNonRegularGivesNothing) {
  EXPECT_FALSE(ShelfPrint::fileAt(home.root() / "absent", "x"));
  EXPECT_FALSE(ShelfPrint::fileAt(home.root(), "x"));
  const auto fifo = home.root() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ShelfPrint::fileAt(fifo, "x"));  // and does not wait for a writer
}

// Bytes this process has read through system calls so far.
std::optional<uint64_t> bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return std::nullopt;
}

TEST_F(ShelfPrintFile, GigabyteFileReadsOnlyItsSamples) {
  constexpr int64_t size = 1073741824;
  const auto path = home.root() / "big.sparse";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, "HEAD", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "TAIL", 4, size - 4), 4);
    ::close(fd);
  }
  const auto before = bytesRead();
  if (!before) GTEST_SKIP() << "no /proc/self/io here";
  const auto print = ShelfPrint::fileAt(path, "big.iso");
  const auto read = *bytesRead() - *before;
  EXPECT_LE(read, 2 * ShelfPrint::fileSample + 4096);  // the /proc read itself is small

  Bytes head(ShelfPrint::fileSample, 0), tail(ShelfPrint::fileSample, 0);
  std::copy_n("HEAD", 4, head.begin());
  std::copy_n("TAIL", 4, tail.end() - 4);
  EXPECT_EQ(print, ShelfPrint::file("big.iso", size, head, std::span<const uint8_t>(tail)));
}

}  // namespace shelf_print_test
}  // namespace tavrin
