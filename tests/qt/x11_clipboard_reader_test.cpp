// Reading the X clipboard on a connection of its own, and the clipboard
// bridge reading another program's copy that way while Qt's loop goes on,
// on a private Xvfb with xclip or an owner of the test's own that answers
// late, in a trickle, with more than it said, or never.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "core/asio_queue.h"
#include "core/log.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "platform/linux/x11_pasteboard.h"
#include "platform/qt/qt_main_queue.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/x_clipboard.h"
#include "tests/support/x_clipboard_owner.h"

namespace qel {
namespace x11_clipboard_reader_test {

using platform::linux::X11ClipboardReader;
using tavrin::Bytes;
using tavrin::test::display;
using tavrin::test::spinFor;
using tavrin::test::spinUntil;
using tavrin::test::Xclip;
using tavrin::test::XClipboardOwner;
using Outcome = platform::ClipboardReader::Outcome;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string displayName() { return display() ? display()->display() : std::string(); }

// Reads until the clipboard's new owner has taken it over and answers.
std::optional<Bytes> readOnceOffered(X11ClipboardReader& reader, const std::string& type, size_t bound) {
  std::optional<Bytes> got;
  spinUntil([&] { return (got = reader.read(type, bound)).has_value(); });
  return got;
}

Bytes randomBytes(size_t size) {
  Bytes bytes(size);
  uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

// A small copy comes in one property, a large one in the steps of an
// incremental transfer; more bytes than the bound give nothing.
TEST(X11ClipboardReader, ReadsWhatAnotherProgramOffers) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto reader = X11ClipboardReader::open(displayName());
  ASSERT_TRUE(reader);
  const struct Case {
    const char* name;
    size_t size;
  } cases[] = {{"in one property", 3000}, {"in steps", 8u << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto offered = randomBytes(c.size);
    Xclip copy({"-i", "-quiet", "-t", "image/jpeg"});
    copy.write(std::string(offered.begin(), offered.end()));
    EXPECT_EQ(readOnceOffered(*reader, "public.jpeg", c.size), offered);
    EXPECT_FALSE(reader->read("public.jpeg", c.size - 1));
  }
}

// An owner that never answers is left at the time limit; its late answer
// is not taken for the next read's, and the next read gets its own. A type
// the owner refuses gives nothing.
// The step limit also bounds the server's and the owner's thread's answers
// to the reads that must succeed: on a loaded machine a fraction of a second
// was not always enough for them, so it is a generous one here.
TEST(X11ClipboardReader, LeavesAnOwnerThatDoesNotAnswer) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto reader = X11ClipboardReader::open(displayName(), {.step = 3, .whole = 30});
  ASSERT_TRUE(reader);
  const auto jpeg = tavrin::test::makePicture({tavrin::PictureType::jpeg});
  XClipboardOwner owner(displayName(),
                        {.offers = {{"image/jpeg", std::string(jpeg.begin(), jpeg.end())}}, .holding = true});
  ASSERT_TRUE(owner.owns());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(reader->fetch("public.jpeg", 1u << 20).outcome, Outcome::noAnswer);
  EXPECT_LT(secondsSince(started), 10);
  EXPECT_TRUE(spinUntil([&] { return owner.asked("image/jpeg") == 1; }));
  owner.answer();
  EXPECT_EQ(reader->read("public.jpeg", 1u << 20), jpeg);
  EXPECT_EQ(reader->fetch("public.png", 1u << 20).outcome, Outcome::absent);
}

// What an owner may do to a reader: each read ends within its limits, with
// no more than the bound of the owner's bytes taken.
TEST(X11ClipboardReader, HostileOwnersCostNoMoreThanTheBoundAndTheLimits) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  constexpr size_t bound = 48000;
  const std::string large(600'000, 'x');
  const struct Case {
    const char* name;
    XClipboardOwner::Script script;
    Outcome outcome;
    // Most bytes the owner may have handed over when the read ends (to the
    // server: the reader takes no step that would pass the bound).
    size_t mostSent;
  } cases[] = {
      {"never answers", {.offers = {{"UTF8_STRING", "text"}}, .silent = true}, Outcome::noAnswer, 0},
      {"holds the text", {.offers = {{"UTF8_STRING", "text"}}, .holding = true}, Outcome::noAnswer, 0},
      {"trickles",
       {.offers = {{"UTF8_STRING", large.substr(0, 40000)}}, .step = 100, .pauseMs = 20},
       Outcome::noAnswer,
       bound},
      {"more than the bound at once", {.offers = {{"UTF8_STRING", large}}}, Outcome::tooLarge, large.size()},
      // Refused unread: the deletion that refuses it is, to the owner, the
      // request for its first step, which may be out before it is counted.
      {"announces more than the bound", {.offers = {{"UTF8_STRING", large}}, .step = 4096}, Outcome::tooLarge, 4096},
      {"announces little and sends more",
       {.offers = {{"UTF8_STRING", large}}, .step = 4096, .announce = 100},
       Outcome::tooLarge,
       // The step that passed the bound, never taken, and the one its
       // deletion asked for.
       bound + 2 * 4096},
      {"a text within the bound, in steps",
       {.offers = {{"UTF8_STRING", large.substr(0, bound)}}, .step = 4096},
       Outcome::read,
       bound},
  };
  // A generous step for a loaded machine; the whole read is the limit a
  // trickle meets. The other reads get a roomy one: the dozen round trips
  // through the server of a read that passes the bound took over 2 s on a
  // machine running the whole suite.
  auto trickleReader = X11ClipboardReader::open(displayName(), {.step = 3, .whole = 2});
  auto reader = X11ClipboardReader::open(displayName(), {.step = 3, .whole = 30});
  ASSERT_TRUE(trickleReader && reader);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& read = c.script.pauseMs > 0 ? trickleReader : reader;
    XClipboardOwner owner(displayName(), c.script);
    ASSERT_TRUE(owner.owns());
    const auto started = std::chrono::steady_clock::now();
    const auto types = read->types();
    if (c.script.silent) {
      EXPECT_FALSE(types);
    } else {
      EXPECT_EQ(types, std::vector<std::string>{"public.utf8-plain-text"});
    }
    const auto fetched = read->fetch("public.utf8-plain-text", bound);
    EXPECT_EQ(fetched.outcome, c.outcome);
    if (c.outcome == Outcome::read) {
      EXPECT_EQ(fetched.bytes.size(), bound);
    }
    EXPECT_LE(owner.sent(), c.mostSent);
    // Two waits of at most `step` each, or the whole read's limit.
    EXPECT_LT(secondsSince(started), 20);
  }
}

// A newer copy ends the read of an older one at once, and so does close(),
// however long the limits are.
TEST(X11ClipboardReader, ANewerCopyOrACloseEndsAReadAtOnce) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto reader = X11ClipboardReader::open(displayName(), {.step = 600, .whole = 600});
  ASSERT_TRUE(reader);
  const XClipboardOwner::Script held{.offers = {{"UTF8_STRING", "held"}}, .holding = true};
  const auto readInBackground = [&] {
    return std::async(std::launch::async, [&] {
      reader->types();
      return reader->fetch("public.utf8-plain-text", 1000).outcome;
    });
  };
  {
    XClipboardOwner older(displayName(), held);
    ASSERT_TRUE(older.owns());
    auto outcome = readInBackground();
    ASSERT_TRUE(spinUntil([&] { return older.asked("UTF8_STRING") == 1; }));
    XClipboardOwner newer(displayName(), {.offers = {{"UTF8_STRING", "newer"}}});
    ASSERT_TRUE(newer.owns());
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(outcome.get(), Outcome::superseded);
    // The newer copy, once listed.
    EXPECT_TRUE(reader->types());
    EXPECT_EQ(reader->read("public.utf8-plain-text", 1000), Bytes({'n', 'e', 'w', 'e', 'r'}));
  }
  XClipboardOwner holding(displayName(), held);
  ASSERT_TRUE(holding.owns());
  auto outcome = readInBackground();
  ASSERT_TRUE(spinUntil([&] { return holding.asked("UTF8_STRING") == 1; }));
  reader->close();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(outcome.get(), Outcome::closed);
  EXPECT_EQ(reader->fetch("public.utf8-plain-text", 1000).outcome, Outcome::closed);
}

// The reader as the bridge uses it, with a test's own step between a list
// and the bytes asked for (another program copying in between).
class ReaderWithAStepBetween final : public platform::ClipboardReader {
 public:
  ReaderWithAStepBetween(std::shared_ptr<platform::ClipboardReader> reader, std::function<void()> between)
      : reader_(std::move(reader)), between_(std::move(between)) {}
  std::optional<std::vector<std::string>> types() override {
    auto types = reader_->types();
    if (between_) std::exchange(between_, nullptr)();
    return types;
  }
  Fetched fetch(const std::string& type, size_t maxBytes) override { return reader_->fetch(type, maxBytes); }

 private:
  std::shared_ptr<platform::ClipboardReader> reader_;
  std::function<void()> between_;
};

// A plain text is listed; a password manager's concealed text takes the
// clipboard before the text's bytes are asked for. The read ends as
// superseded without asking the new owner for its text, so the bridge
// neither sends nor shelves the secret; the concealed copy, read as its
// own, is kept from both too.
TEST(ClipboardBridgeOverX11, ACopyMadeBetweenItsListAndItsBytesIsNeitherSentNorShelved) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto reader = X11ClipboardReader::open(displayName());
  ASSERT_TRUE(reader);
  std::unique_ptr<XClipboardOwner> secret;
  const auto copySecret = [&] {
    secret = std::make_unique<XClipboardOwner>(
        displayName(),
        XClipboardOwner::Script{.offers = {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}}});
  };
  {
    XClipboardOwner plain(displayName(), {.offers = {{"UTF8_STRING", "plain"}}});
    ASSERT_TRUE(plain.owns());
    ASSERT_TRUE(spinUntil([&] { return reader->types().has_value(); }));
    copySecret();
    ASSERT_TRUE(secret->owns());
    EXPECT_EQ(reader->fetch("public.utf8-plain-text", 1000).outcome, Outcome::superseded);
    EXPECT_EQ(secret->asked("UTF8_STRING"), 0);
    EXPECT_EQ(plain.asked("UTF8_STRING"), 0);
  }
  secret.reset();

  auto main = tavrin::QtMainQueue::make("main");
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  auto between = std::make_shared<ReaderWithAStepBetween>(reader, copySecret);
  auto bridge = ClipboardBridge::make({main, tavrin::AsioQueue::make(pool, ClipboardBridge::imageQueueLabel),
                                       pasteboard, platform::linux::VipsImageCodec::make(), between});
  std::vector<std::string> shelved, sent;
  bridge->onShelfCopy = [&](ShelfCopy copy) {
    if (auto* text = std::get_if<CopiedText>(&copy)) shelved.push_back(text->text);
  };
  bridge->onCopy = [&](const std::string& text) { sent.push_back(text); };
  bridge->start(0.05);
  {
    XClipboardOwner plain(displayName(), {.offers = {{"UTF8_STRING", "plain"}}});
    ASSERT_TRUE(plain.owns());
    // The secret's list is read too: the copy after the one superseded.
    ASSERT_TRUE(spinUntil([&] { return secret && secret->asked("TARGETS") > 0; }, 30));
    spinFor(0.5);
    EXPECT_EQ(secret->asked("UTF8_STRING"), 0);
  }
  EXPECT_TRUE(sent.empty()) << ::testing::PrintToString(sent);
  EXPECT_TRUE(shelved.empty()) << ::testing::PrintToString(shelved);
  bridge->stop();
  bridge.reset();
  pool->stop();
}

// The bridge reads another program's picture on its picture queue: while the
// owner holds the picture back, Qt's loop (the main queue) keeps turning, and
// once it answers the picture reaches the shelf.
TEST(ClipboardBridgeOverX11, APictureArrivesWhileTheMainQueueTurns) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto main = tavrin::QtMainQueue::make("main");
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  auto reader = X11ClipboardReader::open(displayName());
  ASSERT_TRUE(reader);
  auto reads = tavrin::AsioQueue::make(pool, ClipboardBridge::imageQueueLabel);
  auto bridge = ClipboardBridge::make({main, reads, pasteboard, platform::linux::VipsImageCodec::make(), reader});
  std::vector<Bytes> shelved;
  bridge->onShelfCopy = [&](ShelfCopy copy) {
    if (auto* picture = std::get_if<CopiedPicture>(&copy)) shelved.push_back(picture->bytes);
  };
  bridge->start(0.05);
  int ticks = 0;
  auto timer = main->every(0.02, [&] { ++ticks; });

  const auto jpeg =
      tavrin::test::makePicture({.type = tavrin::PictureType::jpeg, .width = 640, .height = 480, .noise = true});
  XClipboardOwner owner(displayName(),
                        {.offers = {{"image/jpeg", std::string(jpeg.begin(), jpeg.end())}}, .holding = true});
  ASSERT_TRUE(owner.owns());
  ASSERT_TRUE(spinUntil([&] { return owner.asked("image/jpeg") > 0; }));
  const int held = ticks;
  EXPECT_TRUE(spinUntil([&] { return ticks >= held + 10; }));
  EXPECT_TRUE(shelved.empty());
  owner.answer();
  ASSERT_TRUE(spinUntil([&] { return !shelved.empty(); }));
  EXPECT_EQ(shelved, std::vector<Bytes>{jpeg});
  EXPECT_EQ(owner.asked("image/jpeg"), 1);
  timer.cancel();
  bridge->stop();
  bridge.reset();
  pool->stop();
}

// Another program that never answers, and one that offers a text past the
// bound: the main queue turns all the while, the copy is asked for once
// (not again at every poll), one line says why nothing was shared, and
// the next copy is taken as usual.
TEST(ClipboardBridgeOverX11, AHostileCopyHoldsNoQueueAndIsAskedOnce) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  tavrin::LogCapture log;
  auto main = tavrin::QtMainQueue::make("main");
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto pasteboard = platform::linux::X11Pasteboard::open(
      {.png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
  auto reader = X11ClipboardReader::open(displayName(), {.step = 2, .whole = 30});
  ASSERT_TRUE(reader);
  auto reads = tavrin::AsioQueue::make(pool, ClipboardBridge::imageQueueLabel);
  auto bridge = ClipboardBridge::make({main, reads, pasteboard, platform::linux::VipsImageCodec::make(), reader});
  std::vector<std::string> shelved, sent;
  bridge->onShelfCopy = [&](ShelfCopy copy) {
    if (auto* text = std::get_if<CopiedText>(&copy)) shelved.push_back(text->text);
  };
  bridge->onCopy = [&](const std::string& text) { sent.push_back(text); };
  bridge->start(0.05);
  int ticks = 0;
  auto timer = main->every(0.02, [&] { ++ticks; });
  int64_t whileSilent = 0;

  {
    XClipboardOwner silent(displayName(), {.offers = {{"UTF8_STRING", "never"}}, .silent = true});
    ASSERT_TRUE(silent.owns());
    ASSERT_TRUE(spinUntil([&] { return silent.asked("TARGETS") > 0; }));
    const int held = ticks;
    EXPECT_TRUE(spinUntil([&] { return ticks >= held + 10; }));
    ASSERT_TRUE(
        spinUntil([&] { return log.contains("clipboard: the program holding the clipboard did not answer"); }, 30));
    // Many polls later, still the one request.
    const int after = ticks;
    EXPECT_TRUE(spinUntil([&] { return ticks >= after + 20; }));
    EXPECT_EQ(silent.asked("TARGETS"), 1);
    whileSilent = pasteboard->changeCount();
  }
  // The silent program's going is a change of the clipboard of its own.
  // Once the bridge has polled it and its read of the emptied clipboard is
  // done, the next claim is the one change below, read once; on a loaded
  // machine a read of the going could otherwise find the next copy already
  // there, and that copy was read twice.
  ASSERT_TRUE(spinUntil([&] { return pasteboard->changeCount() != whileSilent; }, 30));
  const int gone = ticks;
  ASSERT_TRUE(spinUntil([&] { return ticks >= gone + 10; }));
  std::atomic<bool> readsDone = false;
  reads->post([&] { readsDone = true; });
  ASSERT_TRUE(spinUntil([&] { return readsDone.load(); }, 30));
  {
    const std::string large(500'000, 'x');
    XClipboardOwner flood(displayName(), {.offers = {{"UTF8_STRING", large}}, .step = 4096, .announce = 100});
    ASSERT_TRUE(flood.owns());
    ASSERT_TRUE(spinUntil([&] { return log.contains("clipboard: a text of more than 48000 bytes"); }, 30));
    EXPECT_LE(flood.sent(), ClipboardBridge::maxTextBytes + 2 * 4096);
    EXPECT_EQ(log.count("clipboard: a text of more than 48000 bytes"), 1u);
  }
  {
    XClipboardOwner fine(displayName(), {.offers = {{"UTF8_STRING", "fine"}}});
    ASSERT_TRUE(fine.owns());
    ASSERT_TRUE(spinUntil([&] { return !shelved.empty(); }, 30));
  }
  EXPECT_EQ(shelved, std::vector<std::string>{"fine"});
  EXPECT_EQ(sent, std::vector<std::string>{"fine"});
  timer.cancel();
  bridge->stop();
  bridge.reset();
  pool->stop();
}

}  // namespace x11_clipboard_reader_test
}  // namespace qel
