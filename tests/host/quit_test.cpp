// The tray application on a desktop of the test's own (Xvfb, openbox and
// trayer), driven as a user drives it, with xdotool: quitting ends it
// whatever window is open, from the tray's menu or by SIGTERM; the primary
// click opens the menu; every window carries the application's name and
// class; the clipboard window has the application's menu bar and its
// footer's button opens the tray's menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>

#include "hostkit/api/settings_catalogue.h"
#include "platform/linux/file_defaults.h"
#include "tests/host/host_process.h"
#include "tests/support/child_output.h"
#include "tests/support/openbox.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"
#include "tests/support/trayer.h"
#include "tests/support/wait.h"
#include "tests/support/x_window_places.h"
#include "tests/support/xvfb.h"

namespace qel::app {
namespace quit_test {

using tavrin::test::waitUntil;
using Words = std::vector<std::string>;

// No bus answers here: the host's D-Bus services find nothing.
const Words noBuses = {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session",
                       "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system"};

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

Words linesOf(const std::string& text) {
  Words lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// A desktop of the test's own, and xdotool on it.
class Desk {
 public:
  static std::unique_ptr<Desk> start(std::string* error) {
    auto desk = std::unique_ptr<Desk>(new Desk);
    desk->xvfb_ = tavrin::test::Xvfb::start(1280, 800, error);
    if (!desk->xvfb_) return nullptr;
    for (int attempt = 0; attempt < 3 && !desk->openbox_; ++attempt)
      desk->openbox_ = tavrin::test::Openbox::start(desk->display(), 1, error);
    if (!desk->openbox_) return nullptr;
    desk->trayer_ = tavrin::test::Trayer::start(desk->display(), error);
    if (!desk->trayer_) return nullptr;
    desk->places_ = tavrin::test::XWindowPlaces::open(desk->display());
    if (!desk->places_) return nullptr;
    return desk;
  }
  const std::string& display() const { return xvfb_->display(); }

  std::string xdotool(Words args) const {
    args.insert(args.begin(), {"env", "DISPLAY=" + display(), "xdotool"});
    return tavrin::test::childOutput(std::move(args));
  }
  // The visible windows whose title (or, with "--classname", class)
  // matches the pattern.
  Words windows(const std::string& pattern, const std::string& by = "--name") const {
    return linesOf(xdotool({"search", "--onlyvisible", by, pattern}));
  }
  std::string title(const std::string& window) const {
    const auto lines = linesOf(xdotool({"getwindowname", window}));
    return lines.empty() ? "" : lines.front();
  }
  // The window's client area in root coordinates (a window in the tray
  // too).
  std::optional<Box> box(const std::string& window) const {
    const auto at = places_->embedded(std::stoul(window));
    if (!at) return std::nullopt;
    return Box{static_cast<int>(at->x), static_cast<int>(at->y), static_cast<int>(at->width),
               static_cast<int>(at->height)};
  }
  // The first framed window of the host whose whole title matches.
  std::optional<std::string> framedTitled(const std::string& pattern) const {
    const std::regex wanted(pattern);
    for (const auto& window : framed())
      if (std::regex_match(title(window), wanted)) return window;
    return std::nullopt;
  }
  bool waitForFramed(const std::string& pattern, double seconds = 20) const {
    return waitUntil([&] { return framedTitled(pattern).has_value(); }, seconds);
  }
  // The host's icon in the tray: its one small window there.
  std::optional<std::string> trayIcon() const {
    for (const auto& window : windows("jp.fenwit.corvane.host", "--class")) {
      const auto at = box(window);
      if (at && at->width <= 64 && at->height <= 64 && at->y < 64) return window;
    }
    return std::nullopt;
  }
  // A menu of the host's on screen: a window of its class that no window
  // manager or tray took in.
  bool menuOpen() const {
    for (const auto& window : windows("jp.fenwit.corvane.host", "--class")) {
      const auto outer = places_->outerFrame(std::stoul(window));
      if (!places_->embedded(std::stoul(window)) && outer && outer->height > 64) return true;
    }
    return false;
  }
  // The framed windows of the host on screen (not its icon, not a menu).
  Words framed() const {
    Words found;
    for (const auto& window : windows("jp.fenwit.corvane.host", "--class")) {
      const auto at = places_->embedded(std::stoul(window));
      if (at && at->height > 64) found.push_back(window);
    }
    return found;
  }
  void click(int x, int y, int button = 1) const {
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", std::to_string(button)});
  }
  // Clicks the tray's icon and waits for the menu.
  bool openTrayMenu(int button = 1) const {
    std::optional<std::string> icon;
    if (!waitUntil([&] { return (icon = trayIcon()).has_value(); }, 20)) return false;
    const auto at = box(*icon);
    if (!at) return false;
    click(at->x + at->width / 2, at->y + at->height / 2, button);
    return waitUntil([&] { return menuOpen(); }, 10);
  }
  // Keys pressed at a person's pace, after a moment for what just opened
  // to take them.
  void keys(const Words& names) const {
    Words args{"sleep", "0.5", "key", "--delay", "150"};
    args.insert(args.end(), names.begin(), names.end());
    xdotool(std::move(args));
  }

 private:
  Desk() = default;
  std::unique_ptr<tavrin::test::Xvfb> xvfb_;
  std::unique_ptr<tavrin::test::Openbox> openbox_;
  std::unique_ptr<tavrin::test::Trayer> trayer_;
  std::unique_ptr<tavrin::test::XWindowPlaces> places_;
};

// A home whose shelf holds a text, a picture and a file of this machine,
// the guide already done unless `guide`.
std::unique_ptr<tavrin::test::TempHome> homeWithShelf(bool guide) {
  auto home = std::make_unique<tavrin::test::TempHome>();
  const double now = static_cast<double>(std::time(nullptr));
  using Kind = tavrin::ShelfItem::Kind;
  std::vector<tavrin::ShelfItem> items{tavrin::test::shelfItem(1, now, Kind::text),
                                       tavrin::test::shelfItem(2, now - 1, Kind::image),
                                       tavrin::test::shelfItem(3, now - 2, Kind::file)};
  for (auto& item : items) {
    item.from = "this machine";
    item.fromKind = "mac";
  }
  tavrin::test::seedShelf(home->paths().shelfFolder(), items);
  if (!guide) platform::linux::FileDefaults(home->paths().defaultsFile()).set(settings::firstRunGuideDone.key, true);
  return home;
}

// The clipboard window, opened from the tray's menu: its fourth item from
// the end here (the connect item is disabled without a Tailscale address).
std::optional<Box> openClipboardWindow(const Desk& desk) {
  if (!desk.openTrayMenu()) return std::nullopt;
  desk.keys({"Up", "Up", "Up", "Up", "Return"});
  if (!desk.waitForFramed("クリップボード — Tavrin Veru")) return std::nullopt;
  const auto window = desk.framedTitled("クリップボード — Tavrin Veru");
  return window ? desk.box(*window) : std::nullopt;
}

// Where the clipboard window's parts are, from its client area's top left
// corner and its bottom right one.
constexpr int menuBarY = 11;
constexpr int sideY = 47;
constexpr int rowTop = 105;
constexpr int rowHeight = 50;
constexpr int menuButtonFromRight = 25;
constexpr int clearButtonFromRight = 100;
constexpr int footerFromBottom = 20;

// The item window of the clipboard window's row `row` (0 first), from the
// row's menu ("詳しく見る", its `place`th entry).
bool openItemWindow(const Desk& desk, int row, int place, bool filesSide = false) {
  const auto panel = openClipboardWindow(desk);
  if (!panel) return false;
  // Files are listed on the window's other side.
  if (filesSide) {
    desk.click(panel->x + panel->width * 3 / 4, panel->y + sideY);
    if (!desk.waitForFramed("ファイル — Tavrin Veru")) return false;
  }
  desk.click(panel->x + panel->width / 2, panel->y + rowTop + row * rowHeight + rowHeight / 2, 3);
  if (!waitUntil([&] { return desk.menuOpen(); }, 10)) return false;
  Words keys(static_cast<size_t>(place), "Down");
  keys.push_back("Return");
  desk.keys(keys);
  return desk.waitForFramed("クリップボード：.*");
}

enum class Opened {
  nothing,
  clipboardWindow,
  textItem,
  pictureItem,
  fileItem,
  clearQuestion,
  aboutQuestion,
  settings,
  guide
};

struct Case {
  const char* name;
  Opened opened;
  // The title of what opened.
  const char* title;
};

const Case cases[] = {
    {"Nothing", Opened::nothing, ""},
    {"ClipboardWindow", Opened::clipboardWindow, "クリップボード — Tavrin Veru"},
    {"TextItemWindow", Opened::textItem, "クリップボード：item 1 — Tavrin Veru"},
    {"PictureItemWindow", Opened::pictureItem, "クリップボード：.* — Tavrin Veru"},
    {"FileItemWindow", Opened::fileItem, "クリップボード：file 3\\.txt — Tavrin Veru"},
    // The questions are titled with the application's name alone.
    {"ClearingQuestion", Opened::clearQuestion, "Tavrin Veru"},
    {"AboutQuestion", Opened::aboutQuestion, "Tavrin Veru"},
    {"Settings", Opened::settings, "設定 — Tavrin Veru"},
    {"Guide", Opened::guide, "Tavrin Veru"},
};

// The questions take Ctrl+Q as every window of ours does.
const Case questions[] = {{"ClearingQuestion", Opened::clearQuestion, "Tavrin Veru"},
                          {"AboutQuestion", Opened::aboutQuestion, "Tavrin Veru"}};

enum class Way { menu, terminate, keys };

const char* wordOf(Way way) {
  switch (way) {
    case Way::menu:
      return "FromTheMenu";
    case Way::terminate:
      return "OnTerm";
    case Way::keys:
      return "ByCtrlQ";
  }
  return "";
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
void PrintTo(Way way, std::ostream* out) { *out << wordOf(way); }

// Opens what the case names, in a host just started.
bool open(const Desk& desk, Opened opened) {
  switch (opened) {
    case Opened::nothing:
    case Opened::guide:
      return true;
    case Opened::clipboardWindow:
      return openClipboardWindow(desk).has_value();
    case Opened::textItem:
      return openItemWindow(desk, 0, 2);
    case Opened::pictureItem:
      return openItemWindow(desk, 1, 2);
    case Opened::fileItem:
      // The files side's one row; after its save and show-in-folder entries.
      return openItemWindow(desk, 0, 4, true);
    case Opened::clearQuestion: {
      const auto panel = openClipboardWindow(desk);
      if (!panel) return false;
      desk.click(panel->x + panel->width - clearButtonFromRight, panel->y + panel->height - footerFromBottom);
      return true;
    }
    case Opened::aboutQuestion: {
      const auto panel = openClipboardWindow(desk);
      if (!panel) return false;
      desk.click(panel->x + 30, panel->y + menuBarY);
      if (!waitUntil([&] { return desk.menuOpen(); }, 10)) return false;
      desk.keys({"Down", "Return"});
      return true;
    }
    case Opened::settings:
      if (!desk.openTrayMenu()) return false;
      // The key the menu shows beside its item.
      desk.keys({"ctrl+comma"});
      return true;
  }
  return false;
}

// One desktop for the whole table (CTest runs the table in one process):
// each case starts and ends a host of its own on it, and the windows a host
// showed go with its process.
class QuitTest : public ::testing::TestWithParam<std::tuple<Case, Way>> {
 protected:
  static void SetUpTestSuite() { desk = Desk::start(&deskError); }
  static void TearDownTestSuite() { desk.reset(); }
  static inline std::unique_ptr<Desk> desk;
  static inline std::string deskError;
};

// Whatever is open, quitting from the tray's menu (its last item) or a
// SIGTERM ends the process with status 0 well within the stop's 10 s net;
// so does Ctrl+Q pressed in a question.
TEST_P(QuitTest, EndsWithStatusZeroWhateverIsOpen) {
  const auto& [c, way] = GetParam();
  ASSERT_TRUE(desk) << deskError;
  auto home = homeWithShelf(c.opened == Opened::guide);
  HostProcess host({.home = home->root(), .stderrPipe = true, .display = desk->display(), .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30));
  ASSERT_TRUE(open(*desk, c.opened)) << c.name;
  if (*c.title) {
    EXPECT_TRUE(desk->waitForFramed(c.title)) << c.name << ": " << host.readStderr(0.5);
  }
  if (way == Way::menu) {
    ASSERT_TRUE(desk->openTrayMenu()) << c.name;
    desk->keys({"Up", "Return"});
  }
  if (way == Way::keys) {
    const auto question = desk->framedTitled(c.title);
    ASSERT_TRUE(question) << c.name;
    desk->xdotool({"windowactivate", "--sync", *question});
    desk->keys({"ctrl+q"});
  }
  const auto start = std::chrono::steady_clock::now();
  std::string errors;
  const auto status = host.terminate(way == Way::terminate ? SIGTERM : 0, 12, &errors);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(status) << c.name << ": " << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.name << ": " << errors;
  EXPECT_EQ(errors.find("still waiting for"), std::string::npos) << errors;
  // Two seconds asked; the loaded test machine gets room.
  EXPECT_LT(took, 6.0) << c.name;
  std::fprintf(stderr, "%s: ended in %.2f s\n", c.name, took);
}

INSTANTIATE_TEST_SUITE_P(Windows, QuitTest,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::Values(Way::menu, Way::terminate)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + wordOf(std::get<1>(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Questions, QuitTest,
                         ::testing::Combine(::testing::ValuesIn(questions), ::testing::Values(Way::keys)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + wordOf(std::get<1>(info.param));
                         });

// The tray's icon answers the primary click as the secondary; the
// clipboard window carries the application's name and class, its footer's
// button opens the tray's menu and its menu bar's keys work while it has
// the focus: Ctrl+M minimises, Ctrl+W closes, Ctrl+, opens the settings,
// Ctrl+H hides every window, Ctrl+Q quits.
TEST(TrayDesk, TheIconsClicksTheWindowsNameAndTheClipboardWindowsKeys) {
  std::string error;
  auto desk = Desk::start(&error);
  ASSERT_TRUE(desk) << error;
  auto home = homeWithShelf(false);
  HostProcess host({.home = home->root(), .stderrPipe = true, .display = desk->display(), .environment = noBuses});
  ASSERT_TRUE(host.waitForLink(30));

  for (const int button : {1, 3}) {
    EXPECT_TRUE(desk->openTrayMenu(button)) << button;
    desk->keys({"Escape"});
    EXPECT_TRUE(waitUntil([&] { return !desk->menuOpen(); }, 10)) << button;
  }

  auto panel = openClipboardWindow(*desk);
  ASSERT_TRUE(panel);
  const auto window = desk->framedTitled("クリップボード — Tavrin Veru");
  ASSERT_TRUE(window);
  const auto ofClass = desk->windows("^jp\\.fenwit\\.corvane\\.host$", "--class");
  EXPECT_NE(std::find(ofClass.begin(), ofClass.end(), *window), ofClass.end());

  // The footer's menu button.
  desk->click(panel->x + panel->width - menuButtonFromRight, panel->y + panel->height - footerFromBottom);
  EXPECT_TRUE(waitUntil([&] { return desk->menuOpen(); }, 10)) << "the footer's menu button";
  desk->keys({"Escape"});
  ASSERT_TRUE(waitUntil([&] { return !desk->menuOpen(); }, 10));

  const auto focusPanel = [&] {
    desk->xdotool({"windowactivate", "--sync", *window});
    desk->click(panel->x + panel->width / 2, panel->y + panel->height / 2 + 120);
  };
  const auto shown = [&] { return desk->framedTitled("クリップボード — Tavrin Veru").has_value(); };
  focusPanel();
  desk->keys({"ctrl+m"});
  EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10)) << "Ctrl+M";
  panel = openClipboardWindow(*desk);
  ASSERT_TRUE(panel);
  focusPanel();
  desk->keys({"ctrl+w"});
  EXPECT_TRUE(waitUntil([&] { return !shown(); }, 10)) << "Ctrl+W";

  panel = openClipboardWindow(*desk);
  ASSERT_TRUE(panel);
  focusPanel();
  desk->keys({"ctrl+comma"});
  EXPECT_TRUE(waitUntil([&] { return desk->framed().size() == 2; }, 10)) << "Ctrl+,";
  for (const auto& framed : desk->framed()) EXPECT_TRUE(desk->title(framed).ends_with(" — Tavrin Veru")) << framed;
  focusPanel();
  desk->keys({"ctrl+h"});
  EXPECT_TRUE(waitUntil([&] { return desk->framed().empty(); }, 10)) << "Ctrl+H";

  panel = openClipboardWindow(*desk);
  ASSERT_TRUE(panel);
  focusPanel();
  desk->keys({"ctrl+q"});
  std::string errors;
  const auto status = host.terminate(0, 12, &errors);
  ASSERT_TRUE(status) << errors;
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << errors;
}

}  // namespace quit_test
}  // namespace qel::app
