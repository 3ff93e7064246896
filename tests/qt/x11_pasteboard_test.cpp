// The clipboard owned on an X connection and a thread of its own, on a
// private Xvfb, against xclip, programs that ask without pause and a
// clipboard manager of the test's own.
#include "platform/linux/x11_pasteboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "core/clipboard_policy.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "platform/pasteboard_mime.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/x_clipboard.h"
#include "tests/support/x_clipboard_askers.h"
#include "tests/support/x_clipboard_flood.h"
#include "tests/support/x_clipboard_owner.h"
// Last: Xlib's macros would rename words in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::linux {
namespace x11_pasteboard_test {

using tavrin::Bytes;
using tavrin::test::display;
using tavrin::test::spinFor;
using tavrin::test::spinUntil;
using tavrin::test::Xclip;
using tavrin::test::XClipboardAskers;
using tavrin::test::XClipboardFlood;
using tavrin::test::XClipboardOwner;

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class X11PasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
    board =
        X11Pasteboard::open({.display = display()->display(),
                             .png = platform::linux::X11Pasteboard::pngsBy(platform::linux::VipsImageCodec::make())});
    ASSERT_TRUE(board);
  }
  std::optional<std::string> read(const std::string& target) { return Xclip({"-o", "-t", target}).output(); }
  bool lists(const std::string& word) {
    const auto types = board->types();
    return std::find(types.begin(), types.end(), word) != types.end();
  }

  std::shared_ptr<X11Pasteboard> board;
};

// Windows of another program that each ask for a target given in steps,
// take the first answer (the size) and then no step at all.
class StalledRequestors {
 public:
  StalledRequestors(const std::string& display, size_t count, const std::string& target)
      : x_(XOpenDisplay(display.c_str())) {
    if (!x_) return;
    const Atom clipboard = XInternAtom(x_, "CLIPBOARD", False);
    const Atom wanted = XInternAtom(x_, target.c_str(), False);
    property_ = XInternAtom(x_, "TAVRIN_STALLED", False);
    incr_ = XInternAtom(x_, "INCR", False);
    for (size_t i = 0; i < count; ++i) {
      const Window window = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
      XConvertSelection(x_, clipboard, wanted, property_, window, CurrentTime);
    }
    XFlush(x_);
  }
  ~StalledRequestors() {
    if (x_) XCloseDisplay(x_);
  }
  // The windows answered with the start of a transfer in steps, once
  // `count` were or `seconds` passed.
  size_t started(size_t count, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (x_ && started_ < count && std::chrono::steady_clock::now() < deadline) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type != SelectionNotify || event.xselection.property == None) continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        // Read, not deleted: deleting it would be the first step.
        XGetWindowProperty(x_, event.xselection.requestor, property_, 0, 1, False, AnyPropertyType, &type, &format,
                           &items, &left, &data);
        if (data) XFree(data);
        if (type == incr_) ++started_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return started_;
  }

 private:
  Display* x_ = nullptr;
  Atom property_ = None, incr_ = None;
  size_t started_ = 0;
};

// A clipboard manager that, asked to keep a copy, asks for `count` targets
// of it at once and, once each is answered (or `seconds` passed), says it
// kept it.
class GreedyManager {
 public:
  GreedyManager(const std::string& display, size_t count, double seconds)
      : x_(XOpenDisplay(display.c_str())), seconds_(seconds) {
    if (!x_) return;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_, XInternAtom(x_, "CLIPBOARD_MANAGER", False), window_, CurrentTime);
    for (size_t i = 0; i < count; ++i)
      properties_.push_back(XInternAtom(x_, ("TAVRIN_KEPT_" + std::to_string(i)).c_str(), False));
    XSync(x_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~GreedyManager() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (x_) XCloseDisplay(x_);
  }
  // The indexes of the requests answered with the bytes, in the order the
  // answers came, and the number refused.
  std::vector<size_t> given() {
    std::lock_guard lock(mutex_);
    return given_;
  }
  size_t refused() {
    std::lock_guard lock(mutex_);
    return refused_;
  }

 private:
  void run() {
    const Atom clipboard = XInternAtom(x_, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(x_, "UTF8_STRING", False);
    while (!stop_) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type == SelectionRequest) {
          // One burst of requests, then the answer that it was kept.
          const auto request = event.xselectionrequest;
          for (const Atom property : properties_)
            XConvertSelection(x_, clipboard, utf8, property, window_, CurrentTime);
          XFlush(x_);
          collect();
          XEvent kept{};
          kept.xselection.type = SelectionNotify;
          kept.xselection.requestor = request.requestor;
          kept.xselection.selection = request.selection;
          kept.xselection.target = request.target;
          kept.xselection.property = request.property;
          kept.xselection.time = request.time;
          XSendEvent(x_, request.requestor, False, NoEventMask, &kept);
          XFlush(x_);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Notes the answers to the burst until there is one for each request.
  void collect() {
    size_t left = properties_.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_);
    while (left > 0 && !stop_ && std::chrono::steady_clock::now() < deadline) {
      while (left > 0 && XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type != SelectionNotify || event.xselection.requestor != window_) continue;
        --left;
        const auto found = std::find(properties_.begin(), properties_.end(), event.xselection.property);
        std::lock_guard lock(mutex_);
        if (found == properties_.end())
          ++refused_;
        else
          given_.push_back(static_cast<size_t>(found - properties_.begin()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Display* x_ = nullptr;
  const double seconds_;
  Window window_ = None;
  std::vector<Atom> properties_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<size_t> given_;
  size_t refused_ = 0;
  std::thread thread_;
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
  ASSERT_TRUE(spinUntil([&] { return lists("public.png"); }));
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

// A picture's PNG is made on a thread of its own and listed once made:
// meanwhile the list and every other request are answered at once, the
// hand-over asks nobody without a manager, and the board goes at once,
// stopping the making; a program that asks for the PNG all the same gets
// it once made, or a refusal when none comes of it, a newer copy is made
// or the board goes: never an empty answer. A newer picture stops the
// making of the older one's.
TEST_F(X11PasteboardTest, APictureIsOfferedAsPNGOnlyOnceMadeAndNothingWaitsForIt) {
  board.reset();
  const auto jpeg = tavrin::test::makePicture({tavrin::PictureType::jpeg});
  const auto second = tavrin::test::makePicture({tavrin::PictureType::jpeg, 32, 24});
  const Bytes made{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'o', 'k'};
  std::mutex mutex;
  std::condition_variable_any stopped;
  std::vector<std::string> seen;
  // The first picture's PNG is held until its stop; the second's until the
  // test lets it go, then made, or refused.
  bool refuse = false;
  bool release = false;
  auto png = [&](const Bytes& picture, std::stop_token stop) -> std::optional<Bytes> {
    std::unique_lock lock(mutex);
    seen.push_back(picture == jpeg ? "first" : "second");
    if (picture != jpeg) {
      stopped.wait(lock, stop, [&] { return release; });
      return refuse ? std::nullopt : std::optional(made);
    }
    stopped.wait(lock, stop, [] { return false; });
    seen.push_back("first stopped");
    return std::nullopt;
  };
  const auto letGo = [&] {
    std::lock_guard lock(mutex);
    release = true;
    stopped.notify_all();
  };
  const auto seenNow = [&] {
    std::lock_guard lock(mutex);
    return seen;
  };
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "second refused" : "second made");
    refuse = refused;
    release = false;
    seen.clear();
    board = X11Pasteboard::open({.display = display()->display(), .png = png});
    ASSERT_TRUE(board);
    board->clear();
    board->writePicture(jpeg, "public.jpeg");
    ASSERT_TRUE(board->owned(10));
    ASSERT_TRUE(spinUntil([&] { return !seenNow().empty(); }));
    const auto targets = Xclip({"-o", "-t", "TARGETS"}).output(5);
    ASSERT_TRUE(targets) << "the list waited for the PNG";
    EXPECT_NE(targets->find("image/jpeg"), std::string::npos) << *targets;
    EXPECT_EQ(targets->find("image/png"), std::string::npos) << *targets;
    // Asked for all the same, the PNG being made is waited for.
    Xclip waitingForFirst({"-o", "-t", "image/png"});
    EXPECT_FALSE(waitingForFirst.output(0.3)) << "a PNG being made was refused or given empty";
    EXPECT_EQ(Xclip({"-o", "-t", "image/jpeg"}).output(5), text(jpeg));
    EXPECT_FALSE(lists("public.png"));
    EXPECT_FALSE(board->data("public.png"));
    EXPECT_EQ(board->handOver(1), X11Pasteboard::HandOver::noManager);

    // A newer picture over it: the older making stops, and the program that
    // waited for its PNG is refused then, not at its time's end.
    board->clear();
    board->writePicture(second, "public.jpeg");
    EXPECT_EQ(waitingForFirst.output(X11Pasteboard::pngWaitSeconds - 1.5), "");
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 3; })) << ::testing::PrintToString(seenNow());
    EXPECT_EQ(seenNow(), (std::vector<std::string>{"first", "first stopped", "second"}));
    ASSERT_TRUE(board->owned(10));
    // Asked while it is made: the PNG once made, or a refusal when none
    // comes of it.
    Xclip waitingForSecond({"-o", "-t", "image/png"});
    EXPECT_FALSE(waitingForSecond.output(0.3)) << "a PNG being made was refused or given empty";
    letGo();
    EXPECT_EQ(waitingForSecond.output(X11Pasteboard::pngWaitSeconds - 1.5), refused ? "" : text(made));
    if (!refused) {
      ASSERT_TRUE(spinUntil([&] { return lists("public.png"); }));
      EXPECT_EQ(board->data("public.png"), made);
      EXPECT_EQ(read("image/png"), text(made));
    } else {
      spinFor(0.3);
      EXPECT_FALSE(lists("public.png"));
      const auto list = read("TARGETS");
      ASSERT_TRUE(list);
      EXPECT_EQ(list->find("image/png"), std::string::npos) << *list;
    }

    // Gone while a PNG is being made: the making is stopped, not waited
    // for, and a program waiting for it is refused.
    board->clear();
    board->writePicture(jpeg, "public.jpeg");
    ASSERT_TRUE(spinUntil([&] { return seenNow().size() == 4; }));
    ASSERT_TRUE(board->owned(10));
    Xclip waitingAtTheEnd({"-o", "-t", "image/png"});
    EXPECT_FALSE(waitingAtTheEnd.output(0.3)) << "a PNG being made was refused or given empty";
    const auto ending = std::chrono::steady_clock::now();
    board.reset();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - ending).count(), 5);
    EXPECT_EQ(seenNow().back(), "first stopped");
    EXPECT_EQ(waitingAtTheEnd.output(X11Pasteboard::pngWaitSeconds - 1.5), "");
  }
}

// Windows that take the first answer of a transfer in steps and no step
// after it hold every place: a reader that reads (our own, then another
// program) takes the place of one that stalled, and the rest give theirs up
// on their own soon after.
TEST_F(X11PasteboardTest, StalledTransfersGiveTheirPlacesToReadersAndUp) {
  std::string large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 19);
  board->clear();
  board->setString(large);
  ASSERT_TRUE(board->owned(10));
  const X11Pasteboard::Pace pace;
  StalledRequestors stalled(display()->display(), pace.transfers, "UTF8_STRING");
  ASSERT_EQ(stalled.started(pace.transfers, 20), pace.transfers);
  const auto held = std::chrono::steady_clock::now();
  EXPECT_EQ(board->counts().transfers, pace.transfers);
  // Stalled for long enough to give a place up.
  spinFor(pace.stalledSeconds);

  auto reader = X11ClipboardReader::open(display()->display());
  ASSERT_TRUE(reader);
  ASSERT_TRUE(reader->types());
  const auto fetched = reader->fetch(std::string(Pasteboard::utf8Text), large.size());
  ASSERT_EQ(fetched.outcome, ClipboardReader::Outcome::read);
  EXPECT_EQ(text(fetched.bytes), large);
  EXPECT_EQ(read("UTF8_STRING"), large);

  ASSERT_TRUE(spinUntil([&] { return board->counts().transfers == 0; }, 20));
  std::cerr << "the stalled transfers were dropped "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - held).count()
            << " s after they started\n";
}

// Programs that paste a picture right after it was copied, all at once:
// each gets the whole PNG (in steps, as it is large) or a refusal, and none
// is left to its own time-out, be they a hundred programs or a thousand
// windows; every ask is counted as answered in its turn or refused at once.
TEST_F(X11PasteboardTest, EveryProgramPastingAtOnceGetsTheWholePNGOrARefusal) {
  const auto png =
      tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 400, .height = 300, .noise = true});
  const auto jpeg =
      tavrin::test::makePicture({.type = tavrin::PictureType::jpeg, .width = 640, .height = 480, .noise = true});
  const struct {
    const char* what;
    const Bytes& picture;
    const char* type;
    size_t programs;
    size_t windowsEach;
  } cases[] = {
      {"a PNG asked by 100 programs", png, "public.png", 100, 1},
      {"a JPEG just copied, its PNG made meanwhile, asked by 100 programs", jpeg, "public.jpeg", 100, 1},
      {"a PNG asked by 1,000 windows of 10 programs", png, "public.png", 10, 100},
  };
  using Outcome = XClipboardAskers::Answer::Outcome;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XClipboardAskers askers(display()->display(), {.programs = c.programs, .windowsEach = c.windowsEach});
    ASSERT_TRUE(askers.ready());
    board->clear();
    board->writePicture(c.picture, c.type);
    ASSERT_TRUE(board->owned(10));
    const auto before = board->counts();
    const auto answers = askers.ask();
    ASSERT_TRUE(spinUntil([&] { return lists("public.png"); }));
    const auto made = board->data("public.png");
    ASSERT_TRUE(made && made->size() > 256 * 1024) << "too small to come in steps";
    std::map<Outcome, size_t> outcomes;
    double slowest = 0;
    for (const auto& answer : answers) {
      ++outcomes[answer.outcome];
      slowest = std::max(slowest, answer.seconds);
      if (answer.outcome == Outcome::whole) {
        EXPECT_TRUE(answer.bytes == text(*made)) << answer.bytes.size() << " bytes";
      }
    }
    EXPECT_EQ(outcomes[Outcome::unanswered], 0u);
    EXPECT_EQ(outcomes[Outcome::cut], 0u);
    EXPECT_GT(outcomes[Outcome::whole], 0u);
    const auto after = board->counts();
    EXPECT_GE(after.answered - before.answered + after.refused - before.refused, answers.size());
    std::cerr << c.what << ": " << outcomes[Outcome::whole] << " whole, " << outcomes[Outcome::refused]
              << " refused, the slowest answered after " << slowest << " s\n";
  }
}

// A clipboard manager asked to keep our copy is told which targets to keep,
// goes ahead of other programs and is answered in the order it asks, each
// request with the bytes or a refusal; but a burst of its requests waits
// no more than any program's: at a pace it outruns, those past its places
// are refused at once. (At the usual pace the thread may keep up with the
// burst on its own, and give every request its bytes.)
TEST_F(X11PasteboardTest, AClipboardManagerIsAnsweredInItsOrderAndBoundedLikeAnyProgram) {
  const struct {
    const char* what;
    X11Pasteboard::Pace pace;
    bool outrun;
  } cases[] = {
      {"the usual pace", {}, false},
      // One answer at once, then one a second: the burst comes in well
      // before the places of its window are free again, however slow the
      // thread that takes it in.
      {"a pace the burst outruns", {.burst = 1, .perSecond = 1}, true},
  };
  const size_t burst = 32;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board.reset();
    board = X11Pasteboard::open({.display = display()->display(), .pace = c.pace});
    ASSERT_TRUE(board);
    board->setString("kept in order");
    ASSERT_TRUE(board->owned(10));
    GreedyManager manager(display()->display(), burst, 30);
    // Room for a loaded machine: the manager answers once each request is.
    EXPECT_EQ(board->handOver(40), X11Pasteboard::HandOver::answered);
    const auto given = manager.given();
    ASSERT_FALSE(given.empty());
    EXPECT_TRUE(std::is_sorted(given.begin(), given.end())) << ::testing::PrintToString(given);
    EXPECT_EQ(given.size() + manager.refused(), burst) << "every request is answered, with the bytes or a refusal";
    if (c.outrun) {
      EXPECT_GT(manager.refused(), 0u) << ::testing::PrintToString(given);
      EXPECT_EQ(board->counts().refused, manager.refused()) << "each refused at once, for want of a place";
    }
  }
}

// Programs that ask for our copy without pause, waiting for each answer or
// not: their requests are answered at our pace or refused at once, none
// waits in a queue that grows, another program still gets the copy, and the thread
// still hands our copy to a clipboard manager in time (or gives it up when
// the manager is silent).
TEST_F(X11PasteboardTest, AFloodIsAnsweredAtOurPaceAndHoldsNoHandOver) {
  board->clear();
  board->setString("flooded");
  ASSERT_TRUE(board->owned(10));
  XClipboardFlood waiting(display()->display(), {.programs = 3});
  XClipboardFlood firing(display()->display(), {.programs = 1, .waiting = false});
  ASSERT_TRUE(waiting.running() && firing.running());
  ASSERT_TRUE(spinUntil([&] { return board->counts().refused > 0 && waiting.answered() > 10; }, 60))
      << board->counts().refused << " refused, " << waiting.answered() << " answered";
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
    const auto toKeep = manager.toKeep();
    EXPECT_NE(std::find(toKeep.begin(), toKeep.end(), "UTF8_STRING"), toKeep.end()) << ::testing::PrintToString(toKeep);
    // Given up after a silent manager: nothing of ours is left to ask for.
    EXPECT_EQ(Xclip({"-o", "-t", "UTF8_STRING"}).output(), silent ? "" : "kept");
  }
}

}  // namespace x11_pasteboard_test
}  // namespace platform::linux
