// The clipboard over Qt, on a private Xvfb, against xclip as the other program.
#include "platform/qt/qt_pasteboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/clipboard_policy.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/x_clipboard.h"

namespace platform::qt {
namespace qt_pasteboard_test {

using tavrin::Bytes;
using tavrin::test::display;
using tavrin::test::spinFor;
using tavrin::test::spinUntil;
using tavrin::test::Xclip;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class QtPasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
    board = std::make_unique<QtPasteboard>();
  }
  std::optional<std::string> read(const std::string& target) { return Xclip({"-o", "-t", target}).output(); }

  std::unique_ptr<QtPasteboard> board;
};

TEST(QtPasteboardTable, WordsAndMimeTypesMapBothWays) {
  // The xclip tests below cover the UTF-8 text, PNG, JPEG, file and hint rows.
  const std::pair<const char*, const char*> pairs[] = {
      {"text/plain", "public.plain-text"},
      {"image/tiff", "public.tiff"},
      {"image/heic", "public.heic"},
      {"text/html", "text/html"},
      {"application/x-is-remote-clipboard", "application/x-is-remote-clipboard"},
  };
  for (const auto& [mime, word] : pairs) {
    EXPECT_EQ(QtPasteboard::wordFor(QString::fromUtf8(mime)), word);
    EXPECT_EQ(QtPasteboard::mimeFor(word).toStdString(), mime);
  }
}

TEST_F(QtPasteboardTest, AnotherProgramsCopyIsSeenOnce) {
  const auto start = board->changeCount();
  Xclip copy({"-i", "-quiet"});
  copy.write("from xclip ünïcode");
  ASSERT_TRUE(spinUntil([&] { return board->changeCount() != start; }));
  const auto seen = board->changeCount();
  EXPECT_EQ(seen, start + 1);
  const auto types = board->types();
  EXPECT_TRUE(tavrin::ClipboardPolicy::shouldShare(types)) << ::testing::PrintToString(types);
  EXPECT_EQ(board->string(), "from xclip ünïcode");
  spinFor(0.5);
  EXPECT_EQ(board->changeCount(), seen);

  // A second program's copy over the first counts once more.
  Xclip again({"-i", "-quiet"});
  again.write("second");
  ASSERT_TRUE(spinUntil([&] { return board->changeCount() != seen; }));
  spinFor(0.3);
  EXPECT_EQ(board->changeCount(), seen + 1);
  EXPECT_EQ(board->string(), "second");
}

TEST_F(QtPasteboardTest, OurTextIsReadByOthersAndIsNoNewCopy) {
  board->clear();
  board->setString("héllo from the device");
  const auto written = board->changeCount();
  EXPECT_EQ(read("UTF8_STRING"), "héllo from the device");
  EXPECT_EQ(read("text/plain;charset=utf-8"), "héllo from the device");
  spinFor(0.3);
  EXPECT_EQ(board->changeCount(), written);
  EXPECT_EQ(board->string(), "héllo from the device");
  const auto types = board->types();
  EXPECT_NE(std::find(types.begin(), types.end(), "public.utf8-plain-text"), types.end());

  // Concealed: the desktop's password managers and clipboard histories see the hint.
  board->clear();
  board->setString("hunter2");
  board->setData(std::string(Pasteboard::concealed), {});
  const auto targets = read("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;
  EXPECT_EQ(read("x-kde-passwordManagerHint"), "secret");
  EXPECT_TRUE(board->data(std::string(Pasteboard::concealed)));
}

TEST_F(QtPasteboardTest, OurPictureIsOfferedAsItselfAndAsPNG) {
  const auto jpeg = tavrin::test::makePicture({tavrin::PictureType::jpeg});
  board->clear();
  board->writePicture(jpeg, "public.jpeg");
  const auto written = board->changeCount();
  const auto targets = read("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("image/jpeg"), std::string::npos) << *targets;
  EXPECT_NE(targets->find("image/png"), std::string::npos) << *targets;
  EXPECT_EQ(targets->find("image/tiff"), std::string::npos) << *targets;
  const auto asJpeg = read("image/jpeg");
  ASSERT_TRUE(asJpeg);
  EXPECT_EQ(*asJpeg, text(jpeg));
  const auto asPng = read("image/png");
  ASSERT_TRUE(asPng);
  EXPECT_TRUE(asPng->starts_with("\x89PNG\r\n\x1a\n"));
  const auto decoded = tavrin::test::decodePicture(Bytes(asPng->begin(), asPng->end()));
  ASSERT_TRUE(decoded);
  spinFor(0.3);
  EXPECT_EQ(board->changeCount(), written);
  const auto types = board->types();
  EXPECT_EQ(tavrin::ClipboardPolicy::imageType(types), "public.png");

  // A file, as a URL.
  board->clear();
  board->writeFileURL("/home/ada/a b.pdf");
  EXPECT_EQ(read("text/uri-list"), "file:///home/ada/a%20b.pdf\r\n");
  EXPECT_EQ(board->types(), std::vector<std::string>{"public.file-url"});
}

}  // namespace qt_pasteboard_test
}  // namespace platform::qt
