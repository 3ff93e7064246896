// The widget program on a private Xvfb: in this process, to watch its
// timeline and its folder watch, and as the real executable for its options
// and its pictures (with TAVRIN_SCREENSHOTS set, they are written there).
#include "widget/widget_program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <cstdlib>

#include "tests/support/built_path.h"
#include "tests/support/desktop_scheme.h"
#include "tests/support/qt_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"
#include "tests/widget/feed_fixture.h"

// Last: Xlib's macros (None, Bool ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace widget {
namespace widget_program_test {

using tavrin::WidgetSnapshot;
using Kind = WidgetSnapshot::Row::Kind;
using namespace widget::test;
using tavrin::test::spinUntil;

// One Xvfb and one application for the whole program.
tavrin::test::Xvfb* display() {
  static std::unique_ptr<tavrin::test::Xvfb> xvfb = [] {
    std::string error;
    auto started = tavrin::test::Xvfb::start(1280, 800, &error);
    if (!started) ADD_FAILURE() << error;
    return started;
  }();
  return xvfb.get();
}

QApplication& application() {
  static int argc = 1;
  static char name[] = "widget_live_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("DISPLAY", QByteArray::fromStdString(display()->display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    return new QApplication(argc, argv);
  }();
  return *app;
}

class WidgetProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display());
    application();
  }
  tavrin::test::TempHome home;
  std::filesystem::path container = WidgetSnapshot::container({{"TAVRIN_HOME", home.root().string()}});

  std::string firstTitle(WidgetProgram& program) {
    const auto& rows = program.view().rows();
    return rows.empty() ? "" : rows[0]->shownTitle().toStdString();
  }
};

TEST_F(WidgetProgramTest, ShowsTheFeedAndRedrawsWhenANewOneIsRenamedIntoPlace) {
  const double now = systemNow();
  writeFeed(container, {feedRow("a", Kind::text, "最初の行", now - 30)});
  WidgetProgram program(container, Family::medium, Look::of(Appearance::light), nullptr);
  program.start();
  ASSERT_TRUE(spinUntil([&] { return program.view().rows().size() == 1 && firstTitle(program) == "最初の行"; }));
  EXPECT_EQ(program.timeline().entries.size(), 153u);
  EXPECT_TRUE(program.timerArmed());
  EXPECT_TRUE(program.view().isVisible());
  EXPECT_TRUE(program.view().windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(program.view().windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(program.view().windowTitle(), "クリップボード");

  writeFeed(container, {feedRow("b", Kind::text, "新しい行", now), feedRow("a", Kind::text, "最初の行", now - 30)});
  ASSERT_TRUE(spinUntil([&] { return program.view().rows().size() == 2; }));
  EXPECT_EQ(firstTitle(program), "新しい行");
}

TEST_F(WidgetProgramTest, AnEmptyFeedArmsNoTimerYetAFeedAppearingLaterIsShown) {
  // Not even the container exists yet.
  WidgetProgram program(container, Family::large, Look::of(Appearance::dark), nullptr);
  program.start();
  // The placeholder first, then the empty timeline.
  ASSERT_TRUE(spinUntil([&] { return program.view().emptyText() != nullptr; }));
  EXPECT_EQ(program.timeline().policy, Timeline::Policy::never);
  EXPECT_FALSE(program.timerArmed());

  writeFeed(container, {feedRow("late", Kind::file, "あとから.pdf", systemNow())});
  ASSERT_TRUE(spinUntil([&] { return firstTitle(program) == "あとから.pdf"; }));
  EXPECT_TRUE(program.timerArmed());
}

TEST_F(WidgetProgramTest, EachEntryIsDrawnAtItsDateWithThatDateAsNow) {
  // Timelines dated a little less than a minute ago: the second entry is due
  // at once, and its date makes the ages a minute older.
  const double start = systemNow() - 59.7;
  writeFeed(container, {feedRow("a", Kind::text, "a", start - 120)});
  WidgetProgram program(container, Family::medium, Look::of(Appearance::light), nullptr, [start] { return start; });
  program.start();
  auto age = [&] {
    const auto& rows = program.view().rows();
    return rows.size() == 1 ? rows[0]->secondLine().toStdString() : std::string();
  };
  ASSERT_TRUE(spinUntil([&] { return age() == "Pixel 8 · 2 分前"; }));
  ASSERT_TRUE(spinUntil([&] { return age() == "Pixel 8 · 3 分前"; }));
  EXPECT_TRUE(program.timerArmed());
}

// The executable itself.
struct Run {
  int exitCode = -1;
  std::string out;
};

// With `withDisplay` false, neither a display nor a chosen Qt platform.
Run runWidget(const QStringList& arguments, const std::filesystem::path& home, bool withDisplay = true) {
  QProcess process;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TAVRIN_HOME", QString::fromStdString(home.string()));
  if (withDisplay) {
    environment.insert("DISPLAY", QString::fromStdString(display()->display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
  } else {
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
  }
  process.setProcessEnvironment(environment);
  process.start(tavrin::test::builtPath(TAVRIN_WIDGET_EXECUTABLE), arguments);
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          (process.readAllStandardOutput() + process.readAllStandardError()).toStdString()};
}

// A shown top-level window whose instance name is `instance`: its size, and
// the colour of its pixel at `at`; with `moveTo`, moved there first.
struct Shown {
  QSize size;
  QColor pixel;
};
std::optional<Shown> shownWindow(const std::string& instance, QPoint at = {2, 2},
                                 std::optional<QPoint> moveTo = std::nullopt) {
  Display* x = XOpenDisplay(display()->display().c_str());
  if (!x) return std::nullopt;
  std::optional<Shown> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XClassHint hint{};
      if (!XGetClassHint(x, children[i], &hint)) continue;
      XWindowAttributes attributes{};
      if (hint.res_name && instance == hint.res_name && XGetWindowAttributes(x, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = Shown{QSize(attributes.width, attributes.height), {}};
        if (moveTo) {
          XMoveWindow(x, children[i], moveTo->x(), moveTo->y());
          XSync(x, False);
        }
        if (XImage* image = XGetImage(x, children[i], at.x(), at.y(), 1, 1, AllPlanes, ZPixmap)) {
          const unsigned long pixel = XGetPixel(image, 0, 0);
          found->pixel = QColor(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
          XDestroyImage(image);
        }
      }
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(x);
  return found;
}

TEST_F(WidgetProgramTest, TheProgramShowsItsWindowUnderTheWidgetsKind) {
  writeFeed(container, {feedRow("a", Kind::text, "a", systemNow())});
  QProcess process;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TAVRIN_HOME", QString::fromStdString(home.root().string()));
  environment.insert("DISPLAY", QString::fromStdString(display()->display()));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.remove("RESOURCE_NAME");
  process.setProcessEnvironment(environment);
  process.start(tavrin::test::builtPath(TAVRIN_WIDGET_EXECUTABLE), {"--family", "large"});
  ASSERT_TRUE(process.waitForStarted());
  std::optional<Shown> shown;
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return (shown = shownWindow(kKind)).has_value(); }));
  EXPECT_EQ(shown ? shown->size : QSize(), QSize(344, 354));
  // Ends the child this test started, by its process id.
  process.kill();
  process.waitForFinished();
}

// Started while the desktop is dark, the widget turns light when the
// desktop does (its settings portal announces the change and the toolkit's
// desktop theme hands the new palette over), without a restart; one whose
// appearance was chosen on its command line stays in it.
TEST_F(WidgetProgramTest, TheProgramFollowsTheDesktopTurningLightUnlessItsAppearanceWasChosen) {
  writeFeed(container, {feedRow("a", Kind::text, "a", systemNow())});
  std::string error;
  auto bus = tavrin::test::SessionBus::start(&error);
  ASSERT_TRUE(bus) << error;
  const auto config = home.root() / "config";
  std::filesystem::create_directories(config);
  tavrin::test::writeDesktopScheme(config / "kdeglobals", true);
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TAVRIN_HOME", QString::fromStdString(home.root().string()));
  environment.insert("DISPLAY", QString::fromStdString(display()->display()));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
  environment.insert("XDG_CURRENT_DESKTOP", "KDE");
  environment.insert("KDE_SESSION_VERSION", "5");
  environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus->address()));
  environment.remove("RESOURCE_NAME");
  QProcess following, chosen;
  following.setProcessEnvironment(environment);
  // Told apart by their instance names.
  environment.insert("RESOURCE_NAME", "widget-chosen-dark");
  chosen.setProcessEnvironment(environment);
  following.start(tavrin::test::builtPath(TAVRIN_WIDGET_EXECUTABLE), {});
  chosen.start(tavrin::test::builtPath(TAVRIN_WIDGET_EXECUTABLE), {"--appearance", "dark"});
  ASSERT_TRUE(following.waitForStarted());
  ASSERT_TRUE(chosen.waitForStarted());
  // Apart from the other, so that neither hides the other's pixels.
  ASSERT_TRUE(tavrin::test::waitUntil([&] {
    return shownWindow("widget-chosen-dark", {2, 2}, QPoint(600, 400)).has_value();
  }));
  const QColor dark = Look::of(Appearance::dark).background, light = Look::of(Appearance::light).background;
  const auto ground = [](const char* instance) {
    const auto shown = shownWindow(instance);
    return shown ? shown->pixel : QColor();
  };
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return ground(kKind) == dark; })) << ground(kKind).name().toStdString();
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return ground("widget-chosen-dark") == dark; }));

  tavrin::test::writeDesktopScheme(config / "kdeglobals", false);
  ASSERT_EQ(tavrin::test::announceDesktopScheme(*bus, false), 0);
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return ground(kKind) == light; })) << ground(kKind).name().toStdString();
  EXPECT_EQ(ground("widget-chosen-dark"), dark);
  // Ends the children this test started, by their process ids.
  for (auto* process : {&following, &chosen}) {
    process->kill();
    process->waitForFinished();
  }
}

TEST_F(WidgetProgramTest, TheProgramsOptionsAndARunWithoutADisplay) {
  for (const bool withDisplay : {true, false}) {
    const auto help = runWidget({"--help"}, home.root(), withDisplay);
    EXPECT_EQ(help.exitCode, 0) << help.out;
    EXPECT_TRUE(help.out.starts_with("usage: TavrinLinkWidget")) << help.out;
    EXPECT_NE(help.out.find("--family"), std::string::npos);
  }
  EXPECT_EQ(runWidget({"--family", "small"}, home.root()).exitCode, 2);
  EXPECT_EQ(runWidget({"--appearance", "sepia"}, home.root()).exitCode, 2);
  // No display: one line that says so, and status 1; the pictures are
  // still drawn offscreen.
  const auto shown = runWidget({}, home.root(), false);
  EXPECT_EQ(shown.exitCode, 1) << shown.out;
  EXPECT_NE(shown.out.find("TavrinLinkWidget: no X display to show the widget on (DISPLAY is unset or unreachable)\n"),
            std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find("qt.qpa"), std::string::npos) << shown.out;
  const auto folder = home.root() / "offscreen";
  const auto drawn = runWidget({"--render", QString::fromStdString(folder.string())}, home.root(), false);
  EXPECT_EQ(drawn.exitCode, 0) << drawn.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "widget-medium-light.png"));
}

TEST_F(WidgetProgramTest, RendersTheWidgetsPicturesOfASampleFeed) {
  const double now = systemNow();
  writeFeed(
      container,
      {feedRow("photo-1", Kind::image, "画像 1179×2556", now - 40, true),
       feedRow("note", Kind::text, "明日の打ち合わせは 10 時から", now - 600),
       feedRow("doc", Kind::file, "見積書_2026-11.pdf", now - 7300),
       feedRow("long", Kind::text,
               "とても長いタイトルはこの行に収まらないので最後が省略記号で切られて一行のまま表示されます", now - 90000),
       feedRow("cmd", Kind::text, "git push origin main", now - 200000)});
  writeThumb(container, "photo-1.jpg", QColor(40, 120, 200));
  const char* screenshots = std::getenv("TAVRIN_SCREENSHOTS");
  const std::filesystem::path folder = screenshots && *screenshots ? screenshots : (home.root() / "pictures");

  const auto run = runWidget({"--render", QString::fromStdString(folder.string())}, home.root());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  for (const char* name : {"medium", "large", "empty", "placeholder", "gallery", "notice", "notice-large"}) {
    for (const char* appearance : {"light", "dark"}) {
      const auto file = folder / (std::string("widget-") + name + "-" + appearance + ".png");
      QImage image(QString::fromStdString(file.string()));
      EXPECT_FALSE(image.isNull()) << file;
    }
  }
  EXPECT_EQ(QImage(QString::fromStdString((folder / "widget-large-light.png").string())).size(), QSize(344, 354));
}

}  // namespace widget_program_test
}  // namespace widget
