// Reading the X clipboard on a connection of its own, and the clipboard
// bridge reading another program's picture that way while Qt's loop goes on,
// on a private Xvfb with xclip or an owner of the test's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/asio_queue.h"
#include "hostkit/shelf/clipboard_bridge.h"
#include "platform/linux/vips_image_codec.h"
#include "platform/linux/x11_clipboard_reader.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/qt_pasteboard.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/x_clipboard.h"
// Last: Xlib's macros would rename words in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qel {
namespace x11_clipboard_reader_test {

using platform::linux::X11ClipboardReader;
using tavrin::Bytes;
using tavrin::test::display;
using tavrin::test::spinUntil;
using tavrin::test::Xclip;

std::string displayName() { return display() ? display()->display() : std::string(); }

// Another program that owns the clipboard with a JPEG on a connection and a
// thread of its own, and hands the picture over only once the test lets it;
// its list of types is answered at once.
class SlowOwner {
 public:
  explicit SlowOwner(Bytes jpeg) : jpeg_(std::move(jpeg)) {
    x_ = XOpenDisplay(displayName().c_str());
    if (!x_ || ::pipe(wake_) != 0) return;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(x_, "CLIPBOARD", False);
    targets_ = XInternAtom(x_, "TARGETS", False);
    jpegType_ = XInternAtom(x_, "image/jpeg", False);
    XSetSelectionOwner(x_, clipboard_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(x_, clipboard_) == window_;
    XFlush(x_);
    thread_ = std::thread([this] { run(); });
  }
  ~SlowOwner() {
    if (thread_.joinable()) {
      stopping_ = true;
      poke();
      thread_.join();
    }
    if (x_) XCloseDisplay(x_);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  bool owns() const { return owns_; }
  // Requests for the picture seen so far.
  int asked() const { return asked_; }
  // Answers the requests held, and every later one at once.
  void answer() {
    answering_ = true;
    poke();
  }

 private:
  void poke() { [[maybe_unused]] auto written = ::write(wake_[1], "x", 1); }
  void run() {
    std::vector<XSelectionRequestEvent> held;
    while (!stopping_) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type != SelectionRequest) continue;
        const auto& request = event.xselectionrequest;
        if (request.target == jpegType_) {
          ++asked_;
          held.push_back(request);
        } else {
          reply(request);
        }
      }
      if (answering_) {
        for (const auto& request : held) reply(request);
        held.clear();
      }
      XFlush(x_);
      pollfd watched[2] = {{ConnectionNumber(x_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(watched, 2, 1000);
      if (watched[1].revents & POLLIN) {
        char drained[16];
        [[maybe_unused]] auto got = ::read(wake_[0], drained, sizeof drained);
      }
    }
  }
  void reply(const XSelectionRequestEvent& request) {
    Atom property = request.property == None ? request.target : request.property;
    if (request.target == targets_) {
      Atom offered[] = {targets_, jpegType_};
      XChangeProperty(x_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 2);
    } else if (request.target == jpegType_) {
      XChangeProperty(x_, request.requestor, property, jpegType_, 8, PropModeReplace, jpeg_.data(),
                      static_cast<int>(jpeg_.size()));
    } else {
      property = None;
    }
    XEvent notify{};
    notify.xselection.type = SelectionNotify;
    notify.xselection.display = request.display;
    notify.xselection.requestor = request.requestor;
    notify.xselection.selection = request.selection;
    notify.xselection.target = request.target;
    notify.xselection.property = property;
    notify.xselection.time = request.time;
    XSendEvent(x_, request.requestor, False, NoEventMask, &notify);
  }

  const Bytes jpeg_;
  Display* x_ = nullptr;
  Window window_ = 0;
  Atom clipboard_ = 0, targets_ = 0, jpegType_ = 0;
  bool owns_ = false;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> answering_ = false;
  std::atomic<int> asked_ = 0;
};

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
  SlowOwner owner(jpeg);
  ASSERT_TRUE(owner.owns());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(reader->read("public.jpeg", 1u << 20));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(spinUntil([&] { return owner.asked() == 1; }));
  owner.answer();
  EXPECT_EQ(reader->read("public.jpeg", 1u << 20), jpeg);
  EXPECT_FALSE(reader->read("public.png", 1u << 20));
}

// The bridge reads another program's picture on its picture queue: while the
// owner holds the picture back, Qt's loop (the main queue) keeps turning, and
// once it answers the picture reaches the shelf.
TEST(ClipboardBridgeOverX11, APictureArrivesWhileTheMainQueueTurns) {
  if (!display()) GTEST_SKIP() << "needs Xvfb and this process's own QGuiApplication (run it alone, as CTest does)";
  auto main = tavrin::QtMainQueue::make("main");
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  auto pasteboard = std::make_shared<platform::qt::QtPasteboard>();
  auto reader = X11ClipboardReader::open(displayName());
  ASSERT_TRUE(reader);
  auto bridge = ClipboardBridge::make({main, tavrin::AsioQueue::make(pool, ClipboardBridge::imageQueueLabel),
                                       pasteboard, platform::linux::VipsImageCodec::make(), reader});
  std::vector<Bytes> shelved;
  bridge->onShelfCopy = [&](ShelfCopy copy) {
    if (auto* picture = std::get_if<CopiedPicture>(&copy)) shelved.push_back(picture->bytes);
  };
  bridge->start(0.05);
  int ticks = 0;
  auto timer = main->every(0.02, [&] { ++ticks; });

  const auto jpeg =
      tavrin::test::makePicture({.type = tavrin::PictureType::jpeg, .width = 640, .height = 480, .noise = true});
  SlowOwner owner(jpeg);
  ASSERT_TRUE(owner.owns());
  ASSERT_TRUE(spinUntil([&] { return owner.asked() > 0; }));
  const int held = ticks;
  EXPECT_TRUE(spinUntil([&] { return ticks >= held + 10; }));
  EXPECT_TRUE(shelved.empty());
  owner.answer();
  ASSERT_TRUE(spinUntil([&] { return !shelved.empty(); }));
  EXPECT_EQ(shelved, std::vector<Bytes>{jpeg});
  EXPECT_EQ(owner.asked(), 1);
  timer.cancel();
  bridge->stop();
  bridge.reset();
  pool->stop();
}

}  // namespace x11_clipboard_reader_test
}  // namespace qel
