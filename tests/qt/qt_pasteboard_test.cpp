// The clipboard over Qt, on a private Xvfb, against xclip as the other program.
#include "platform/qt/qt_pasteboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "core/clipboard_policy.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace platform::qt {
namespace {

using tavrin::Bytes;

// The Xvfb and the one application object of this test process; nothing when
// either cannot be had (another test of the process made a plain
// QCoreApplication: CTest runs each test alone, so this only happens when the
// whole program is run by hand).
tavrin::test::Xvfb* display() {
  static std::unique_ptr<tavrin::test::Xvfb> xvfb;
  static bool tried = false;
  if (tried) return xvfb.get();
  tried = true;
  if (QCoreApplication::instance()) return nullptr;
  xvfb = tavrin::test::Xvfb::start(640, 480);
  if (!xvfb) return nullptr;
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  static int argc = 1;
  static char name[] = "qt_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: its X connection ends with the process.
  new QGuiApplication(argc, argv);
  return xvfb.get();
}

// Runs Qt's loop until `done` holds or `seconds` pass.
bool spinUntil(const std::function<bool()>& done, double seconds = 10.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

// Lets Qt's loop run for `seconds`.
void spinFor(double seconds) {
  spinUntil([] { return false; }, seconds);
}

// xclip on the test's display, run while Qt's loop keeps serving the
// clipboard; ended by its PID if it outlasts `seconds`.
struct Xclip {
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  explicit Xclip(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/xclip", "-display", display()->display(), "-selection", "clipboard"});
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    in = input[1];
    out = output[0];
    ::fcntl(out, F_SETFL, O_NONBLOCK);
  }
  ~Xclip() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void write(const std::string& text) {
    EXPECT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in);
    in = -1;
  }
  // Its standard output once it ended; nothing when it did not end in time.
  std::optional<std::string> output(double seconds = 10.0) {
    if (in >= 0) {
      ::close(in);
      in = -1;
    }
    std::string said;
    int status = 0;
    const bool ended = spinUntil(
        [&] {
          char buffer[65536];
          for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
          if (::waitpid(pid, &status, WNOHANG) != pid) return false;
          pid = -1;
          for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
          return true;
        },
        seconds);
    if (!ended) return std::nullopt;
    return said;
  }
};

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
  const std::pair<const char*, const char*> pairs[] = {
      {"text/plain;charset=utf-8", "public.utf8-plain-text"},
      {"text/plain", "public.plain-text"},
      {"image/png", "public.png"},
      {"image/jpeg", "public.jpeg"},
      {"image/tiff", "public.tiff"},
      {"image/heic", "public.heic"},
      {"text/uri-list", "public.file-url"},
      {"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType"},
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

}  // namespace
}  // namespace platform::qt
