#include "app/feed/widget_feed.h"
#include "tests/support/door_stand_ins.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "app/feed/feed_controller.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/host_observers.h"
#include "hostkit/kit_doors.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/fake/widget_center.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace qel::app {
namespace widget_feed_test {

namespace fs = std::filesystem;
using tavrin::ShelfItem;
using tavrin::WidgetSnapshot;
using Row = WidgetSnapshot::Row;

tavrin::Bytes readBytes(const fs::path& path) {
  const auto text = tavrin::test::readText(path);
  return tavrin::Bytes(text.begin(), text.end());
}

// Counts the reads of the shelf it passes on.
class CountingShelf final : public tavrin::test::ShelfAccessBase {
 public:
  explicit CountingShelf(std::shared_ptr<api::ShelfAccess> inner) : inner_(std::move(inner)) {}
  std::vector<ShelfItem> rows() override {
    ++reads;
    return inner_->rows();
  }
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override {
    thumbnailsAsked.push_back(id);
    return inner_->thumbnail(id);
  }
  int reads = 0;
  std::vector<std::string> thumbnailsAsked;

 private:
  std::shared_ptr<api::ShelfAccess> inner_;
};

// A shelf with rows no store would keep (identifiers from elsewhere).
class ScriptedShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return items; }
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override {
    asked.push_back(id);
    return picture;
  }
  std::vector<ShelfItem> items;
  tavrin::Bytes picture;
  std::vector<std::string> asked;
};

// The writer over the shared shelf rows, themselves over the kit's shelf
// access on a real store in a temporary home, every queue on one manual
// timeline, the shelf's changes reaching the rows through the kit's
// listeners and the writer through the rows, as in the application.
class WidgetFeedTest : public ::testing::Test {
 protected:
  void SetUp() override { timeline->advance(100); }

  void open(ShelfStore::Limits limits = {}, std::optional<fs::path> where = std::nullopt, bool withContainer = true) {
    store = std::make_shared<ShelfStore>(ShelfStore::Setup{paths.shelfFolder(), paths.downloads, paths.temporary,
                                                           limits, clock, idle, idle, idle, codec});
    store->ledger()->addObserver([weak = std::weak_ptr<HostObservers>(observers)] {
      if (auto held = weak.lock()) held->shelfChanged();
    });
    shelf = std::make_shared<CountingShelf>(std::make_shared<KitShelfAccess>(store->parts()));
    start(shelf, withContainer ? std::optional<fs::path>(where.value_or(container)) : std::nullopt);
  }

  void start(std::shared_ptr<api::ShelfAccess> access, std::optional<fs::path> folder) {
    ShelfRows::Services services;
    services.main = main;
    services.thumbQueue = thumbQueue;
    services.fileQueue = fileQueue;
    services.pictureQueue = pictureQueue;
    services.clock = clock;
    services.shelf = std::move(access);
    services.codec = codec;
    rows = ShelfRows::make(std::move(services));
    observers->add(rows->events());
    feed = WidgetFeed::make({writerQueue, main, clock, rows, codec, widgets, std::move(folder)});
    controller = std::make_shared<FeedController>(rows, feed);
    controller->start();
    timeline->runDue();
  }

  std::optional<WidgetSnapshot> written() const { return WidgetSnapshot::read(container); }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    const auto snapshot = written();
    for (const auto& row : snapshot->rows) out.push_back(row.title);
    return out;
  }
  std::set<std::string> thumbFiles() const {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(thumbs, error), end; !error && it != end; it.increment(error))
      names.insert(it->path().filename().string());
    return names;
  }
  void put(const std::string& text) { ASSERT_TRUE(store->intake()->putText(text, "Pixel", "phone")); }

  tavrin::test::TempHome home;
  platform::Paths paths = home.paths();
  fs::path container = paths.groupContainer(std::string(WidgetSnapshot::groupID));
  fs::path thumbs = container / "widget-thumbs";
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<tavrin::ManualQueue> writerQueue = tavrin::ManualQueue::make(WidgetFeed::queueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> thumbQueue = tavrin::ManualQueue::make(ShelfRows::thumbQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> fileQueue = tavrin::ManualQueue::make(ShelfRows::fileQueueLabel, timeline);
  std::shared_ptr<tavrin::ManualQueue> pictureQueue = tavrin::ManualQueue::make(ShelfRows::pictureQueueLabel, timeline);
  // The store's own timers never run: what it prunes, it prunes when read.
  std::shared_ptr<tavrin::ManualQueue> idle = tavrin::ManualQueue::make("idle");
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
  std::shared_ptr<platform::fake::WidgetCenter> widgets = std::make_shared<platform::fake::WidgetCenter>();
  std::shared_ptr<HostObservers> observers = HostObservers::make(main);
  std::shared_ptr<ShelfStore> store;
  std::shared_ptr<CountingShelf> shelf;
  std::shared_ptr<ShelfRows> rows;
  std::shared_ptr<WidgetFeed> feed;
  std::shared_ptr<FeedController> controller;
};

TEST_F(WidgetFeedTest, ChangesCloseTogetherGiveOneWriteAtOnceAndOneTwoSecondsLater) {
  open();
  // The launch's write: an empty shelf has an empty feed.
  EXPECT_EQ(written(), WidgetSnapshot{});
  EXPECT_EQ(widgets->reloads(), 1);
  timeline->advance(30);

  const double quietEnd = timeline->now();
  std::vector<int> reloadsAt;
  for (int i = 0; i < 20; ++i) {
    put("change " + std::to_string(i));
    timeline->advance(0.05);
    reloadsAt.push_back(widgets->reloads());
  }
  // The first change was written at once, with only itself.
  EXPECT_EQ(reloadsAt.front(), 2);
  EXPECT_EQ(reloadsAt.back(), 2);
  timeline->advance(quietEnd + WidgetFeed::spacing - timeline->now() - 0.001);
  EXPECT_EQ(widgets->reloads(), 2);
  timeline->advance(0.001);
  EXPECT_EQ(widgets->reloads(), 3);
  // Only the shared rows read the shelf, once at the start and once per
  // change; the writer reads them.
  EXPECT_EQ(shelf->reads, 21);
  const auto feedRows = written()->rows;
  ASSERT_EQ(feedRows.size(), WidgetSnapshot::maxRows);
  EXPECT_EQ(feedRows[0].title, "change 19");
  EXPECT_EQ(feedRows[6].title, "change 13");
  timeline->advance(60);
  EXPECT_EQ(widgets->reloads(), 3);
  EXPECT_EQ(shelf->reads, 21);
}

TEST_F(WidgetFeedTest, RowsLeaveOutConnectionLinksAndKeepTheNewestSeven) {
  open();
  for (int i = 1; i <= 8; ++i) {
    put("text " + std::to_string(i));
    timeline->advance(1);
  }
  ASSERT_TRUE(store->intake()->putConnection("corvane://100.100.10.20:6000/#t=AbCdEfGhIjKlMnOpQrStUvWxYz012-_9",
                                             "Studio", "Mac mini", "mac"));
  ASSERT_TRUE(store->ledger()->pin(store->ledger()->items()[3].id, true));
  timeline->advance(5);
  const auto items = store->ledger()->items();
  ASSERT_TRUE(items[0].connection);

  const auto feedRows = written()->rows;
  ASSERT_EQ(feedRows.size(), 7u);
  EXPECT_EQ(titles(), (std::vector<std::string>{"text 8", "text 7", "text 6", "text 5", "text 4", "text 3", "text 2"}));
  for (size_t i = 0; i < feedRows.size(); ++i) {
    const auto& item = items[i + 1];
    EXPECT_EQ(feedRows[i],
              (Row{item.id, Row::Kind::text, feedRows[i].title, "Pixel", "phone", item.at, item.pinned, std::nullopt}));
  }
  EXPECT_TRUE(feedRows[2].pinned);
}

TEST_F(WidgetFeedTest, PicturesGetASmallThumbnailMadeOnce) {
  open();
  const auto picture = tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 640, .height = 480});
  const auto item = store->intake()->putImage(picture, "Pixel", "phone");
  ASSERT_TRUE(item);
  timeline->advance(5);
  const auto name = item->id + ".jpg";
  // One write, which waited for the thumbnail the rows read.
  EXPECT_EQ(widgets->reloads(), 2);
  EXPECT_EQ(rows->thumbs().count(item->id), 1u);
  const auto feedRows = written()->rows;
  ASSERT_EQ(feedRows.size(), 1u);
  EXPECT_EQ(feedRows[0].kind, Row::Kind::image);
  EXPECT_EQ(feedRows[0].title, "画像 640×480");
  EXPECT_EQ(feedRows[0].thumb, name);
  EXPECT_EQ(thumbFiles(), std::set<std::string>{name});
  const auto made = tavrin::test::decodePicture(readBytes(thumbs / name));
  ASSERT_TRUE(made);
  EXPECT_EQ(std::max(made->width, made->height), WidgetFeed::thumbSide);
  EXPECT_EQ(shelf->thumbnailsAsked, std::vector<std::string>{item->id});

  // Later writes keep the file as it is.
  tavrin::test::writeText(thumbs / name, "kept");
  put("a text");
  timeline->advance(5);
  EXPECT_EQ(written()->rows[1].thumb, name);
  EXPECT_EQ(tavrin::test::readText(thumbs / name), "kept");
  EXPECT_EQ(shelf->thumbnailsAsked.size(), 1u);
}

TEST_F(WidgetFeedTest, IdentifiersUnfitForFileNamesGetNoThumbnail) {
  auto scripted = std::make_shared<ScriptedShelf>();
  scripted->picture = tavrin::test::makePicture({.type = tavrin::PictureType::png});
  for (const std::string id : {"../escape", "a/b", "x.y", "good-1"}) {
    auto item = tavrin::test::shelfItem(0, 1000, ShelfItem::Kind::image);
    item.id = id;
    scripted->items.push_back(item);
  }
  start(scripted, container);
  const auto feedRows = written()->rows;
  ASSERT_EQ(feedRows.size(), 4u);
  EXPECT_EQ(feedRows[0].id, "../escape");
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(feedRows[i].thumb) << feedRows[i].id;
  EXPECT_EQ(feedRows[3].thumb, "good-1.jpg");
  EXPECT_EQ(scripted->asked, std::vector<std::string>{"good-1"});
  EXPECT_EQ(thumbFiles(), std::set<std::string>{"good-1.jpg"});
  EXPECT_FALSE(fs::exists(container / "escape.jpg"));
}

// A thumbnail the rows cannot have (no picture, or none that decodes) does
// not hold the write back: the row goes without, and is asked no more.
TEST_F(WidgetFeedTest, APictureWhoseThumbnailCannotBeHadIsWrittenWithout) {
  auto scripted = std::make_shared<ScriptedShelf>();
  scripted->picture = {1, 2, 3};
  scripted->items.push_back(tavrin::test::shelfItem(1, 1000, ShelfItem::Kind::image));
  start(scripted, container);
  ASSERT_EQ(written()->rows.size(), 1u);
  EXPECT_FALSE(written()->rows[0].thumb);
  EXPECT_EQ(widgets->reloads(), 1);
  feed->write();
  timeline->advance(5);
  EXPECT_EQ(scripted->asked.size(), 1u);
  EXPECT_TRUE(thumbFiles().empty());
}

TEST_F(WidgetFeedTest, AThumbnailFolderThatIsALinkIsLeftAloneUntilARealOneStandsThere) {
  tavrin::LogCapture log;
  const auto elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  tavrin::test::writeText(elsewhere / "theirs.jpg", "theirs");
  fs::create_directories(container);
  fs::create_directory_symlink(elsewhere, thumbs);
  open();
  const auto picture = tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 64, .height = 48});
  const auto item = store->intake()->putImage(picture, "Pixel", "phone");
  ASSERT_TRUE(item);
  timeline->advance(5);
  put("a text");
  timeline->advance(5);
  // Written without thumbnails, told once, and the link's target as it was.
  ASSERT_EQ(written()->rows.size(), 2u);
  EXPECT_FALSE(written()->rows[1].thumb);
  EXPECT_EQ(log.count("widget feed: thumbnail folder not used: " + thumbs.string() + " is a symbolic link; refused"),
            1u);
  EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::all);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(elsewhere)) names.insert(entry.path().filename());
  EXPECT_EQ(names, std::set<std::string>{"theirs.jpg"});

  fs::remove(thumbs);
  put("another text");
  timeline->advance(5);
  EXPECT_EQ(written()->rows[2].thumb, item->id + ".jpg");
  EXPECT_EQ(thumbFiles(), std::set<std::string>{item->id + ".jpg"});
  EXPECT_TRUE(log.contains("widget feed: thumbnail folder usable again"));
}

TEST_F(WidgetFeedTest, AContainerOpenToOthersIsMadePrivateAndAnotherUsersIsNotWrittenInto) {
  // Ours but open to everyone: made 0700 and written.
  fs::create_directories(container);
  fs::permissions(container, fs::perms::all);
  open();
  EXPECT_EQ(written(), WidgetSnapshot{});
  EXPECT_EQ(fs::status(container).permissions(), fs::perms::owner_all);
  controller.reset();
  feed.reset();

  // Another user's (0777), or a link to a folder: nothing is written into
  // it, told once, and it stays as it was.
  const auto elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string told;
  };
  const Case cases[] = {
      {"another user's",
       [&] {
         fs::create_directories(container);
         fs::permissions(container, fs::perms::all);
         ASSERT_EQ(::chown(container.c_str(), 65534, 65534), 0);
       },
       "belongs to another user; refused"},
      {"a link", [&] { fs::create_directory_symlink(elsewhere, container); }, "is a symbolic link; refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's" && ::geteuid() != 0) continue;
    fs::remove_all(container);
    c.make();
    tavrin::LogCapture log;
    open();
    put("a text for " + std::string(c.what));
    timeline->advance(5);
    EXPECT_EQ(log.count("widget feed: App Group container not used: "), 1u);
    EXPECT_TRUE(log.contains(c.told)) << (log.lines().empty() ? "" : log.lines().back());
    EXPECT_EQ(widgets->reloads(), 1);  // the first part's only
    EXPECT_FALSE(fs::exists(container / "widget.json"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::all);
    controller.reset();
    feed.reset();
  }
}

TEST_F(WidgetFeedTest, WritesOnlyWhatChanged) {
  // What an earlier run left is removed at the first write.
  fs::create_directories(thumbs);
  tavrin::test::writeText(thumbs / "stray.jpg", "old");
  tavrin::test::writeText(thumbs / ".widget.jpg.tmp", "half");
  open();
  EXPECT_EQ(thumbFiles(), std::set<std::string>{});
  EXPECT_EQ(widgets->reloads(), 1);
  EXPECT_EQ(fs::status(container / "widget.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // An unchanged shelf writes nothing: the file keeps what was put there.
  // The writer reads the rows, never the shelf.
  tavrin::test::writeText(container / "widget.json", "touched");
  feed->write();
  timeline->advance(5);
  EXPECT_EQ(shelf->reads, 1);
  EXPECT_EQ(widgets->reloads(), 1);
  EXPECT_EQ(tavrin::test::readText(container / "widget.json"), "touched");

  // A change of the thumbnails alone rewrites and reloads.
  tavrin::test::writeText(thumbs / "stray.jpg", "again");
  feed->write();
  timeline->advance(5);
  EXPECT_EQ(widgets->reloads(), 2);
  EXPECT_EQ(thumbFiles(), std::set<std::string>{});
  EXPECT_EQ(written(), WidgetSnapshot{});
}

TEST_F(WidgetFeedTest, WithoutAContainerNothingIsWritten) {
  tavrin::LogCapture log;
  open({}, std::nullopt, false);
  put("text");
  timeline->advance(5);
  EXPECT_EQ(log.count("widget feed: no App Group container"), 2u);
  EXPECT_EQ(widgets->reloads(), 0);
  EXPECT_FALSE(fs::exists(container));
}

TEST_F(WidgetFeedTest, AnUnwritableFeedIsLoggedAndWrittenOnceItCanBe) {
  fs::create_directories(container / "widget.json" / "inside");
  tavrin::LogCapture log;
  open();
  ASSERT_EQ(log.count("widget feed: "), 1u);
  for (const auto& line : log.lines()) {
    // It says what failed.
    if (line.find("widget feed: ") != std::string::npos) {
      EXPECT_GT(line.size(), 20u) << line;
    }
  }
  EXPECT_EQ(widgets->reloads(), 0);

  fs::remove_all(container / "widget.json");
  feed->write();
  timeline->advance(5);
  EXPECT_EQ(written(), WidgetSnapshot{});
  EXPECT_EQ(widgets->reloads(), 1);
}

TEST_F(WidgetFeedTest, ARowPrunedWhenTheRowsReadTheShelfLeavesTheFeed) {
  ShelfStore::Limits limits;
  limits.maxAge = 10;
  open(limits);
  put("short-lived");
  timeline->advance(5);
  ASSERT_EQ(written()->rows.size(), 1u);

  // Past its age the item goes when the shelf is next read (here the rows'
  // read, as after any change); the change that raises reads the rows once
  // more and the feed follows.
  timeline->advance(20);
  const int reads = shelf->reads;
  rows->reload();
  timeline->advance(WidgetFeed::spacing);
  EXPECT_EQ(written(), WidgetSnapshot{});
  EXPECT_EQ(shelf->reads, reads + 2);
  timeline->advance(60);
  EXPECT_EQ(shelf->reads, reads + 2);
}

TEST(WidgetFeedTitle, FollowsTheItemsKind) {
  auto item = [](ShelfItem::Kind kind, std::string preview) {
    auto made = tavrin::test::shelfItem(1, 1000, kind);
    made.preview = std::move(preview);
    made.name.reset();
    return made;
  };
  std::string longText;
  for (int i = 0; i < 130; ++i) longText += "あ";
  const std::string acute = "e\xCC\x81";
  std::string longAccents;
  for (int i = 0; i < 121; ++i) longAccents += acute;

  auto secretFile = item(ShelfItem::Kind::file, "x");
  secretFile.secret = true;
  auto secretText = item(ShelfItem::Kind::text, "hunter2");
  secretText.secret = true;
  auto sized = item(ShelfItem::Kind::image, "");
  sized.width = 1179;
  sized.height = 2556;
  auto halfSized = item(ShelfItem::Kind::image, "");
  halfSized.width = 10;
  auto named = item(ShelfItem::Kind::file, "preview.txt");
  named.name = longText + ".pdf";

  const struct {
    ShelfItem item;
    std::string title;
  } cases[] = {
      {secretText, "パスワード"},
      {secretFile, "パスワード"},
      {item(ShelfItem::Kind::text, "first\nsecond"), "first"},
      {item(ShelfItem::Kind::text, " \t\r\n\n  \t second line \t\nthird"), "second line"},
      {item(ShelfItem::Kind::text, "\v\f\xC2\x85\xE2\x80\xA8\xE2\x80\xA9 x"), "x"},
      {item(ShelfItem::Kind::text, "\xE3\x80\x80全角の空白\xE3\x80\x80"), "全角の空白"},
      {item(ShelfItem::Kind::text, " \t \r\n "), "（空白）"},
      {item(ShelfItem::Kind::text, ""), "（空白）"},
      {item(ShelfItem::Kind::text, longText), longText.substr(0, 120 * 3)},
      {item(ShelfItem::Kind::text, longAccents), longAccents.substr(0, 120 * acute.size())},
      {sized, "画像 1179×2556"},
      {halfSized, "画像"},
      {item(ShelfItem::Kind::image, ""), "画像"},
      {named, longText.substr(0, 120 * 3)},
      {item(ShelfItem::Kind::file, "report.pdf"), "report.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(WidgetFeed::title(c.item), c.title) << c.item.preview;
}

}  // namespace widget_feed_test
}  // namespace qel::app
