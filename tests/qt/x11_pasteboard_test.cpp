// The clipboard owned on an X connection and a thread of its own, on a
// private Xvfb, against xclip, programs that ask without pause and a
// clipboard manager of the test's own.
#include "platform/linux/x11_pasteboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/clipboard_policy.h"
#include "platform/pasteboard_mime.h"
#include "platform/qt/qt_png.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/x_clipboard.h"
#include "tests/support/x_clipboard_flood.h"
#include "tests/support/x_clipboard_owner.h"

namespace platform::linux {
namespace x11_pasteboard_test {

using tavrin::Bytes;
using tavrin::test::display;
using tavrin::test::spinFor;
using tavrin::test::spinUntil;
using tavrin::test::Xclip;
using tavrin::test::XClipboardFlood;
using tavrin::test::XClipboardOwner;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class X11PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
    board = X11Pasteboard::open({.display = display()->display(), .png = platform::qt::pngOf});
    ASSERT_TRUE(board);
  }
  std::optional<std::string> read(const std::string& target) { return Xclip({"-o", "-t", target}).output(); }

  std::shared_ptr<X11Pasteboard> board;
};

TEST(PasteboardMime, WordsAndMimeTypesMapBothWays) {
  // The xclip tests below cover the UTF-8 text, PNG, JPEG, file and hint rows.
  const std::pair<const char*, const char*> pairs[] = {
      {"text/plain", "public.plain-text"},
      {"image/tiff", "public.tiff"},
      {"image/heic", "public.heic"},
      {"text/html", "text/html"},
      {"application/x-is-remote-clipboard", "application/x-is-remote-clipboard"},
  };
  for (const auto& [mime, word] : pairs) {
    EXPECT_EQ(pasteboardWordForMime(mime), word);
    EXPECT_EQ(mimeForPasteboardWord(word), mime);
  }
}

TEST_F(X11PasteboardTest, AnotherProgramsCopyIsSeenOnce) {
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

  // A second program's copy over the first counts once more, and our own
  // copy after it counts once, at the write.
  Xclip again({"-i", "-quiet"});
  again.write("second");
  ASSERT_TRUE(spinUntil([&] { return board->changeCount() != seen; }));
  spinFor(0.3);
  EXPECT_EQ(board->changeCount(), seen + 1);
  EXPECT_EQ(board->string(), "second");
  board->clear();
  board->setString("ours");
  EXPECT_EQ(board->changeCount(), seen + 2);
  ASSERT_TRUE(board->owned(10));
  spinFor(0.3);
  EXPECT_EQ(board->changeCount(), seen + 2);
}

TEST_F(X11PasteboardTest, OurTextIsReadByOthersAndIsNoNewCopy) {
  board->clear();
  board->setString("héllo from the device");
  const auto written = board->changeCount();
  ASSERT_TRUE(board->owned(10));
  EXPECT_EQ(read("UTF8_STRING"), "héllo from the device");
  EXPECT_EQ(read("text/plain;charset=utf-8"), "héllo from the device");
  EXPECT_EQ(read("STRING"), "h\xe9llo from the device");
  spinFor(0.3);
  EXPECT_EQ(board->changeCount(), written);
  EXPECT_EQ(board->string(), "héllo from the device");
  const auto types = board->types();
  EXPECT_NE(std::find(types.begin(), types.end(), "public.utf8-plain-text"), types.end());

  // Concealed: the desktop's password managers and clipboard histories see
  // the hint, with the text, from the first answer on.
  board->clear();
  board->setString("hunter2");
  board->setData(std::string(Pasteboard::concealed), {});
  ASSERT_TRUE(board->owned(10));
  const auto targets = read("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos) << *targets;
  EXPECT_EQ(read("x-kde-passwordManagerHint"), "secret");
  EXPECT_TRUE(board->data(std::string(Pasteboard::concealed)));

  // Large bytes go in steps, whole.
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 23);
  board->clear();
  board->setString(large);
  ASSERT_TRUE(board->owned(10));
  EXPECT_EQ(read("UTF8_STRING"), large);
}

TEST_F(X11PasteboardTest, OurPictureIsOfferedAsItselfAndAsPNG) {
  const auto jpeg = tavrin::test::makePicture({tavrin::PictureType::jpeg});
  board->clear();
  board->writePicture(jpeg, "public.jpeg");
  const auto written = board->changeCount();
  ASSERT_TRUE(board->owned(10));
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
  ASSERT_TRUE(board->owned(10));
  EXPECT_EQ(read("text/uri-list"), "file:///home/ada/a%20b.pdf\r\n");
  EXPECT_EQ(board->types(), std::vector<std::string>{"public.file-url"});
}

// Programs that ask for our copy without pause, waiting for each answer or
// not: their requests are answered at our pace or dropped, none waits in a
// queue that grows, another program still gets the copy, and the thread
// still hands our copy to a clipboard manager in time (or gives it up when
// the manager is silent).
TEST_F(X11PasteboardTest, AFloodIsAnsweredAtOurPaceAndHoldsNoHandOver) {
  board->clear();
  board->setString("flooded");
  ASSERT_TRUE(board->owned(10));
  XClipboardFlood waiting(display()->display(), {.programs = 3});
  XClipboardFlood firing(display()->display(), {.programs = 1, .waiting = false});
  ASSERT_TRUE(waiting.running() && firing.running());
  ASSERT_TRUE(spinUntil([&] { return board->counts().dropped > 0 && waiting.answered() > 10; }, 60))
      << board->counts().dropped << " dropped, " << waiting.answered() << " answered";
  EXPECT_EQ(read("UTF8_STRING"), "flooded");
  // At most the burst and the rate, with room for a slow turn.
  const auto before = board->counts().answered;
  const auto start = std::chrono::steady_clock::now();
  spinFor(1.0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const X11Pasteboard::Pace pace;
  EXPECT_LE(board->counts().answered - before, pace.burst + pace.perSecond * seconds + pace.perSecond * 0.2);

  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent manager" : "answering manager");
    board->clear();
    board->setString("kept");
    ASSERT_TRUE(board->owned(10));
    XClipboardOwner manager(display()->display(), {.silent = silent, .selection = "CLIPBOARD_MANAGER"});
    ASSERT_TRUE(manager.owns());
    const auto asked = std::chrono::steady_clock::now();
    // A silent manager is given up after the deadline; an answering one is
    // given room, as the flood and a loaded machine may slow its answer.
    const double deadline = silent ? 0.5 : 10.0;
    const auto outcome = board->handOver(deadline);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(outcome, silent ? X11Pasteboard::HandOver::noAnswer : X11Pasteboard::HandOver::answered);
    EXPECT_LT(took, deadline + 4.5);
    EXPECT_EQ(manager.asked("SAVE_TARGETS"), 1);
    // Given up after a silent manager: nothing of ours is left to ask for.
    EXPECT_EQ(Xclip({"-o", "-t", "UTF8_STRING"}).output(), silent ? "" : "kept");
  }
}

}  // namespace x11_pasteboard_test
}  // namespace platform::linux
