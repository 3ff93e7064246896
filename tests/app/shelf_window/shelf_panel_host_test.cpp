// The running host's side of the clipboard window over a scripted shelf, a
// recording window and the stand-in workspace and event poster, on one
// manual timeline.
#include "app/shelf_window/shelf_panel_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/event_poster.h"
#include "tests/app/shelf_window/shelf_panel_test_kit.h"

namespace qel::app {
namespace shelf_panel_host_test {

using tavrin::Rect;
using tavrin::ShelfItem;
using testing::listed;
using Kind = ShelfItem::Kind;

// A shelf whose texts and files can be put on the clipboard, counting prunes.
class PastingShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return items; }
  std::optional<std::string> text(const std::string& id) override {
    if (gone.count(id)) return std::nullopt;
    return "text of " + id;
  }
  std::optional<std::filesystem::path> file(const std::string& id) override {
    return gone.count(id) ? std::nullopt : std::optional<std::filesystem::path>("/shelf/" + id);
  }
  std::optional<std::filesystem::path> savedCopy(const std::string& id) override { return "/saved/" + id; }
  bool copyText(const std::string& text, bool toPhone, bool, bool) override {
    copies.push_back(text + (toPhone ? " to phone" : ""));
    return true;
  }
  bool copyFile(const std::filesystem::path& file) override {
    copies.push_back("file " + file.string());
    return true;
  }
  std::optional<ShelfItem> addFile(const std::filesystem::path& source, const std::string& name) override {
    return listed(source.filename().string() + "-" + name, 0, name, Kind::file);
  }
  bool pruneNow() override {
    ++prunes;
    return true;
  }
  std::vector<ShelfItem> items;
  std::set<std::string> gone;
  std::vector<std::string> copies;
  int prunes = 0;
};

// Records what the host asks of its window.
struct WindowLog {
  std::string title;
  std::optional<bool> pinned;
  std::optional<Rect> frame;
  // Whether the last placement was by the content (the first one).
  bool byContent = false;
  Rect area{0, 0, 1920, 1080};
  std::vector<std::string> shows;
  bool visible = false;
  bool key = false;
  int closes = 0;
  ShelfPanelWindowEvents events;
};

class RecordingWindow final : public ShelfPanelWindow {
 public:
  explicit RecordingWindow(std::shared_ptr<WindowLog> log) : log_(std::move(log)) {}
  void setTitle(const std::string& title) override { log_->title = title; }
  void setPinned(bool pinned) override { log_->pinned = pinned; }
  void setFrame(const Rect& frame) override {
    log_->frame = frame;
    log_->byContent = false;
  }
  void setContentFrame(const Rect& content) override {
    log_->frame = content;
    log_->byContent = true;
  }
  Rect frame() const override { return log_->frame.value_or(Rect{}); }
  std::optional<Rect> availableArea(std::optional<tavrin::Point>) const override { return log_->area; }
  void show(bool activate, bool overFullScreen) override {
    log_->visible = true;
    log_->key = activate;
    log_->shows.push_back(std::string(activate ? "activate" : "quiet") + (overFullScreen ? " over full screen" : ""));
  }
  void close() override {
    log_->visible = false;
    log_->key = false;
    ++log_->closes;
    if (log_->events.closed) log_->events.closed();
  }
  bool visible() const override { return log_->visible; }
  bool isKey() const override { return log_->key; }

 private:
  std::shared_ptr<WindowLog> log_;
};

struct PanelHostTest : ::testing::Test, testing::PanelKit {
  void SetUp() override {
    ShelfPanelHost::Services services;
    services.main = main;
    services.panel = this->services(access);
    services.shelf = access;
    services.workspace = workspace;
    services.poster = poster;
    services.defaults = defaults;
    services.makeWindow = [this](std::shared_ptr<ShelfPanelModel>, ShelfPanelActions, ShelfPanelWindowEvents events) {
      ++windowsMade;
      window->events = std::move(events);
      return std::make_unique<RecordingWindow>(window);
    };
    services.statusText = [] { return std::string("待機中: 100.64.0.1"); };
    services.iconGeometry = [this] { return icon; };
    services.installMainMenu = [this](uint64_t) { ++mainMenus; };
    services.filesArrived = [this](const std::vector<ShelfItem>& items) { arrived.push_back(items.size()); };
    services.beep = [this] { ++beeps; };
    host = ShelfPanelHost::make(std::move(services));
    model = host->model();
  }
  void TearDown() override { settle(); }
  ShelfRow row(const ShelfItem& item) { return {item, std::nullopt, true}; }
  // The key events posted so far, as "down 9 control".
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& event : poster->take())
      out.push_back(std::string(event.kind == platform::EventKind::keyDown ? "down " : "up ") +
                    std::to_string(event.keyCode) + (event.flags == platform::flag::control ? " control" : ""));
    return out;
  }

  std::shared_ptr<PastingShelf> access = std::make_shared<PastingShelf>();
  std::shared_ptr<platform::fake::EventPoster> poster = std::make_shared<platform::fake::EventPoster>();
  std::shared_ptr<WindowLog> window = std::make_shared<WindowLog>();
  std::shared_ptr<ShelfPanelModel> model;
  std::shared_ptr<ShelfPanelHost> host;
  std::optional<Rect> icon;
  int windowsMade = 0;
  int mainMenus = 0;
  std::vector<size_t> arrived;
};

TEST(PanelPlacement, UnderTheIconInsideTheAreaOrCentred) {
  const tavrin::Size size{360, 520};
  const Rect area{0, 24, 1920, 1056};
  struct Case {
    const char* name;
    std::optional<Rect> icon;
    std::optional<Rect> area;
    std::optional<Rect> frame;
  };
  const Case cases[] = {
      // Centred under the icon, its top 6 below it.
      {"top middle", Rect{950, 0, 22, 22}, Rect{0, 0, 1920, 1080}, Rect{781, 28, 360, 520}},
      // A panel that the area leaves out: still 8 inside the area.
      {"under a panel", Rect{950, 0, 22, 22}, area, Rect{781, 32, 360, 520}},
      {"right edge", Rect{1900, 0, 22, 22}, area, Rect{1552, 32, 360, 520}},
      {"left edge", Rect{0, 0, 22, 22}, area, Rect{8, 32, 360, 520}},
      // An icon in the lower half: above it, with the same gap.
      {"bottom", Rect{950, 1050, 22, 22}, Rect{0, 0, 1920, 1080}, Rect{781, 524, 360, 520}},
      {"below the area", Rect{950, 1200, 22, 22}, Rect{0, 0, 1920, 1056}, Rect{781, 528, 360, 520}},
      {"no icon", std::nullopt, area, Rect{780, 292, 360, 520}},
      {"no screen", Rect{950, 0, 22, 22}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfPanelHost::firstFrame(size, c.icon, c.area), c.frame) << c.name;
}

TEST(PanelPlacement, KeptFramesReadBackAndJunkIsNoFrame) {
  const Rect frame{-200, 30, 400, 600};
  EXPECT_EQ(ShelfPanelHost::parseFrame(ShelfPanelHost::frameText(frame)), frame);
  for (const char* junk : {"", "1 2 3", "1 2 400 600 5", "a b c d", "0 0 100 100", "0 0 400 nan", "0 0 400 1e300"})
    EXPECT_EQ(ShelfPanelHost::parseFrame(junk), std::nullopt) << junk;
}

TEST(PanelPlacement, AKeptFrameIsFittedOntoItsScreen) {
  const Rect area{0, 24, 1920, 1056};
  struct Case {
    const char* name;
    Rect kept;
    std::optional<Rect> fitted;
  };
  const Case cases[] = {
      {"inside", Rect{100, 200, 400, 600}, Rect{100, 200, 400, 600}},
      {"huge", Rect{0, 0, 999999, 999999}, Rect{0, 24, 1920, 1056}},
      {"off to the right and below", Rect{5000, 3000, 400, 600}, Rect{1520, 480, 400, 600}},
      {"off to the left and above", Rect{-900, -700, 400, 600}, Rect{0, 24, 400, 600}},
      {"wider than the screen, off it", Rect{-999990, 500, 4000, 600}, Rect{0, 480, 1920, 600}},
  };
  for (const auto& c : cases) EXPECT_EQ(ShelfPanelHost::fitFrame(c.kept, area), c.fitted) << c.name;
  // A screen smaller than the window's least size: the least size, at its corner.
  EXPECT_EQ(ShelfPanelHost::fitFrame(Rect{50, 50, 999999, 999999}, Rect{0, 0, 100, 100}),
            (Rect{0, 0, ShelfPanelHost::minimumSize.width, ShelfPanelHost::minimumSize.height}));
  EXPECT_EQ(ShelfPanelHost::fitFrame(Rect{0, 0, 400, 600}, std::nullopt), std::nullopt);
}

TEST_F(PanelHostTest, TheFirstShowingGoesUnderTheIconThenWhereTheUserLeftIt) {
  icon = Rect{950, 0, 22, 22};
  window->area = {0, 24, 1920, 1056};
  host->openPanel();
  EXPECT_EQ(windowsMade, 0) << "after the menu closed";
  settle();
  EXPECT_EQ(window->frame, (Rect{781, 32, 360, 520}));
  EXPECT_TRUE(window->byContent) << "the first size is the content's";
  EXPECT_EQ(window->title, "クリップボード");
  EXPECT_EQ(window->pinned, false);
  EXPECT_EQ(window->shows, std::vector<std::string>{"activate"});
  EXPECT_EQ(mainMenus, 1);
  EXPECT_EQ(access->prunes, 1);
  EXPECT_EQ(model->status(), "待機中: 100.64.0.1");
  EXPECT_FALSE(model->pasteMode());

  // The user moves it; the next run's window starts there.
  window->events.moved(Rect{100, 200, 400, 600});
  EXPECT_EQ(settings::shelfPanelFrame.read(defaults.get()), "100 200 400 600");
  model->setSide(ShelfPanelModel::Side::files);
  settle();
  EXPECT_EQ(window->title, "ファイル");

  host.reset();
  window = std::make_shared<WindowLog>();
  SetUp();
  host->openPanel();
  settle();
  EXPECT_EQ(window->frame, (Rect{100, 200, 400, 600}));
  EXPECT_FALSE(window->byContent) << "a kept frame is the whole window's";
  EXPECT_EQ(window->title, "ファイル");

  // A frame far larger than any screen, as a hand-edited file may hold:
  // the window takes the screen, not 32767 pixels square.
  settings::shelfPanelFrame.write(defaults.get(), "0 0 999999 999999");
  host.reset();
  window = std::make_shared<WindowLog>();
  SetUp();
  host->openPanel();
  settle();
  EXPECT_EQ(window->frame, (Rect{0, 0, 1920, 1080}));
}

TEST_F(PanelHostTest, ThePinIsKeptAndAppliedToTheWindow) {
  host->togglePinFromMenu();
  EXPECT_FALSE(settings::shelfPanelPinned.read(defaults.get())) << "the menu's item waits for the window";
  host->togglePin();
  EXPECT_TRUE(settings::shelfPanelPinned.read(defaults.get()));
  EXPECT_EQ(window->pinned, std::nullopt) << "no window yet";
  host->openPanel();
  settle();
  EXPECT_EQ(window->pinned, true);
  window->events.pinPressed();
  EXPECT_EQ(window->pinned, false);
  EXPECT_FALSE(settings::shelfPanelPinned.read(defaults.get()));

  // The window follows the setting, whoever writes it and from any thread.
  std::thread([this] { settings::shelfPanelPinned.write(defaults.get(), true); }).join();
  EXPECT_EQ(window->pinned, false);
  settle();
  EXPECT_EQ(window->pinned, true);
  host->togglePinFromMenu();
  EXPECT_EQ(window->pinned, false);
}

TEST_F(PanelHostTest, TheHotKeyPastesForTheWindowInFrontAndASecondPressHandsTheFocusBack) {
  workspace->setWindow(77);
  host->openPanelAtPointer();
  EXPECT_TRUE(model->pasteMode());
  EXPECT_EQ(host->pasteTarget(), 77u);
  EXPECT_EQ(window->shows, std::vector<std::string>{"activate"});

  // Ours is in front now: the second press leaves paste mode and gives the
  // focus back, without showing again.
  workspace->setFrontWindow(std::nullopt);
  host->openPanelAtPointer();
  EXPECT_FALSE(model->pasteMode());
  EXPECT_EQ(workspace->activated(), std::vector<uint64_t>{77});
  EXPECT_EQ(window->shows.size(), 1u);

  // A third press with ours in front but not in paste mode opens without
  // paste mode: the window chosen earlier is forgotten, never pasted into.
  host->openPanelAtPointer();
  EXPECT_FALSE(model->pasteMode());
  EXPECT_EQ(host->pasteTarget(), std::nullopt);
  model->goBack();
  EXPECT_EQ(workspace->activated().size(), 1u);

  // A target that went is not activated.
  workspace->setFrontWindow(77);
  host->openPanelAtPointer();
  EXPECT_TRUE(model->pasteMode());
  workspace->closeWindow(77);
  model->goBack();
  EXPECT_FALSE(model->pasteMode());
  EXPECT_EQ(workspace->activated().size(), 1u);
}

// Left with Escape and reopened by the menu or a second launch, the window
// no longer pastes into the window of that earlier press.
TEST_F(PanelHostTest, AnOpeningWithoutTheHotKeyForgetsThePasteTarget) {
  workspace->setWindow(77);
  host->openPanelAtPointer();
  EXPECT_EQ(host->pasteTarget(), 77u);
  model->goBack();
  EXPECT_EQ(workspace->activated(), std::vector<uint64_t>{77});
  workspace->setFrontWindow(std::nullopt);
  host->openPanel();
  settle();
  EXPECT_EQ(host->pasteTarget(), std::nullopt);
  host->openPanelAtPointer();
  EXPECT_FALSE(model->pasteMode());
  EXPECT_EQ(host->pasteTarget(), std::nullopt);
}

TEST_F(PanelHostTest, TheMenuOpensWithoutPasteModeAndClosingForgetsPasteModeAndReveals) {
  workspace->setWindow(77);
  host->openPanelAtPointer();
  model->toggleReveal(row(listed("x", now(), "X")));
  ASSERT_EQ(model->revealed().size(), 1u);
  window->key = false;
  host->openPanel();
  settle();
  EXPECT_FALSE(model->pasteMode());

  host->openPanelAtPointer();
  EXPECT_TRUE(model->pasteMode());
  host->window()->close();
  EXPECT_FALSE(model->pasteMode());
  EXPECT_TRUE(model->revealed().empty());
}

TEST_F(PanelHostTest, OverAFullScreenWindowAndBackOnTheDesktop) {
  workspace->setWindow(5, true);
  host->openPanelAtPointer();
  EXPECT_EQ(window->shows.back(), "activate over full screen");
  EXPECT_EQ(mainMenus, 0);
  // Ours in front while it is shown there: it stays over the full screen.
  workspace->setFrontWindow(std::nullopt);
  window->key = false;
  host->openPanel();
  settle();
  EXPECT_EQ(window->shows.back(), "activate over full screen");
  host->window()->close();
  host->openPanel();
  settle();
  EXPECT_EQ(window->shows.back(), "activate");
  EXPECT_EQ(mainMenus, 1);
}

TEST_F(PanelHostTest, APasteSendsTheChordOnceTheRowIsOnTheClipboardAfterTheActivation) {
  const auto text = listed("t1", now(), "T1");
  const auto file = listed("f1", now(), "F1", Kind::file);
  access->items = {text, file};
  workspace->setWindow(77);
  host->openPanelAtPointer();

  // A text is on the clipboard at once; the chord follows 0.15 s after the
  // activation.
  host->paste(row(text));
  EXPECT_FALSE(model->pasteMode());
  EXPECT_EQ(workspace->activated(), std::vector<uint64_t>{77});
  main->advance(0.1);
  EXPECT_TRUE(keys().empty());
  main->advance(0.05);
  EXPECT_EQ(keys(), (std::vector<std::string>{"down 9 control", "up 9 control"}));

  // A file only once its saved copy is on the clipboard.
  host->openPanelAtPointer();
  host->paste(row(file));
  EXPECT_TRUE(model->pasteMode());
  EXPECT_EQ(workspace->activated().size(), 1u);
  settle();
  EXPECT_EQ(access->copies.back(), "file /saved/f1");
  EXPECT_EQ(workspace->activated().size(), 2u);
  EXPECT_TRUE(keys().empty());
  main->advance(0.15);
  EXPECT_EQ(keys().size(), 2u);

  // A refused put beeps and keeps paste mode; nothing is sent.
  host->openPanelAtPointer();
  access->gone.insert("t1");
  host->paste(row(text));
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(model->pasteMode());
  main->advance(1);
  EXPECT_TRUE(keys().empty());
}

TEST_F(PanelHostTest, TheChordWaitsForTheTargetInFrontAndNeverGoesToOurWindow) {
  const auto text = listed("t1", now(), "T1");
  access->items = {text};
  workspace->setWindow(77);
  host->openPanelAtPointer();
  // The window manager is slow: ours stays in front past the delay.
  workspace->setFrontWindow(std::nullopt);
  host->paste(row(text));
  main->advance(1);
  EXPECT_TRUE(keys().empty());
  workspace->setFrontWindow(77);
  main->advance(ShelfPanelHost::pasteFrontRecheck);
  EXPECT_EQ(keys(), (std::vector<std::string>{"down 9 control", "up 9 control"}));

  // A target that never comes to the front, or went meanwhile, gets none.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"never in front", [&] { workspace->setFrontWindow(std::nullopt); }},
      {"gone", [&] { workspace->closeWindow(77); }},
  };
  for (const auto& [what, happen] : cases) {
    workspace->setWindow(77);
    host->openPanelAtPointer();
    host->paste(row(text));
    happen();
    main->advance(10);
    EXPECT_TRUE(keys().empty()) << what;
  }
}

TEST_F(PanelHostTest, FilesAddedInTheWindowReachTheFileNotices) {
  model->addPaths({"/in/f1", "/in/f2"});
  settle();
  EXPECT_EQ(arrived, std::vector<size_t>{2});
}

TEST_F(PanelHostTest, ADragOverTheIconOpensTheWindowQuietlyAndClosesItWhenNothingWasDropped) {
  workspace->setLeftButton(true);
  host->dragArrived();
  EXPECT_TRUE(model->dragArriving());
  EXPECT_EQ(window->shows, std::vector<std::string>{"quiet"});
  host->dragArrived();
  EXPECT_EQ(window->shows.size(), 1u) << "one watch per drag";
  main->advance(1);
  EXPECT_TRUE(window->visible) << "the button is still down";
  workspace->setLeftButton(false);
  main->advance(0.15);
  EXPECT_FALSE(window->visible);
  EXPECT_FALSE(model->dragArriving());
  EXPECT_FALSE(host->watchingDrag());

  // Something dropped during the drag: the window stays.
  workspace->setLeftButton(true);
  host->dragArrived();
  model->addPaths({});
  workspace->setLeftButton(false);
  main->advance(0.15);
  EXPECT_TRUE(window->visible);

  // A window open before the drag stays too.
  workspace->setLeftButton(true);
  host->dragArrived();
  workspace->setLeftButton(false);
  main->advance(0.15);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->closes, 1);
}

}  // namespace shelf_panel_host_test
}  // namespace qel::app
