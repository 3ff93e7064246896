// Saving shelf items as the user's own files, with real files in a temporary
// home: the save folder, free names, replacing, drag-out copies and pictures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/shelf/shelf_index.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/built_path.h"
#include "tests/support/child_output.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace shelf_saving_test {

using tavrin::ShelfItem;
using tavrin::test::readText;
using tavrin::test::writeText;
namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets TZ for one test and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = ::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

class ShelfSavingTest : public ::testing::Test {
 protected:
  std::shared_ptr<ShelfStore> open() {
    auto store = std::make_shared<ShelfStore>(
        ShelfStore::Setup{folder, downloads, temporary, {}, clock, queue, queue, queue, codec});
    store->ledger()->addObserver([this] { ++notified; });
    return store;
  }
  // A file item named `name` holding `bytes`.
  ShelfItem putFile(ShelfStore& store, const std::string& name, const std::string& bytes) {
    const auto source = home.root() / "in" / name;
    fs::create_directories(source.parent_path());
    writeText(source, bytes);
    auto item = store.intake()->putFile(source, name, "Pixel", "phone", true);
    EXPECT_TRUE(item);
    return item.value_or(ShelfItem{});
  }

  tavrin::test::TempHome home;
  fs::path folder = home.paths().shelfFolder();
  fs::path downloads = home.root() / "Downloads";
  fs::path temporary = home.root() / "tmp";
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  // 2026-01-31 00:05:07 UTC.
  tavrin::ClockPtr clock = std::make_shared<tavrin::ManualClock>(timeline, 1769817907);
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("shelf", timeline);
  std::shared_ptr<platform::ImageCodec> codec = platform::linux::VipsImageCodec::make();
  int notified = 0;
};

TEST_F(ShelfSavingTest, TheSaveFolderFollowsTheChoiceOnlyWhileItIsAWritableFolder) {
  auto store = open();
  const auto chosen = home.root() / "Chosen";
  const auto plain = home.root() / "plain";
  fs::create_directories(chosen);
  writeText(plain, "not a folder");
  EXPECT_EQ(store->saving()->saveFolder(), downloads);

  store->saving()->setChosenFolder(chosen);
  EXPECT_EQ(store->saving()->chosenFolder(), chosen);
  EXPECT_EQ(store->saving()->saveFolder(), chosen);
  store->saving()->setAsksEachTime(true);
  EXPECT_TRUE(store->saving()->asksEachTime());
  EXPECT_EQ(store->saving()->saveFolder(), downloads);
  store->saving()->setAsksEachTime(false);

  store->saving()->setChosenFolder(home.root() / "missing");
  EXPECT_EQ(store->saving()->saveFolder(), downloads);
  store->saving()->setChosenFolder(plain);
  EXPECT_EQ(store->saving()->saveFolder(), downloads);

  // Root may write anywhere, whatever the mode says.
  store->saving()->setChosenFolder(chosen);
  fs::permissions(chosen, fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_EQ(store->saving()->saveFolder(), downloads);
  }
  fs::permissions(chosen, fs::perms::owner_all);
  EXPECT_EQ(store->saving()->saveFolder(), chosen);
  fs::remove_all(chosen);
  EXPECT_EQ(store->saving()->saveFolder(), downloads);
  fs::create_directories(chosen);
  EXPECT_EQ(store->saving()->saveFolder(), chosen);
}

TEST_F(ShelfSavingTest, FreeNamesAreNumberedBeforeTheLastExtension) {
  const auto where = home.root() / "names";
  fs::create_directories(where);
  const struct {
    std::string name;
    std::vector<std::string> taken;
    std::string expected;
  } cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report 2.pdf"},
      {"report.pdf", {"report.pdf", "report 2.pdf"}, "report 3.pdf"},
      {"notes", {"notes"}, "notes 2"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
      {".profile", {".profile"}, ".profile 2"},
      {"end.", {"end."}, "end. 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with " + std::to_string(c.taken.size()) + " taken");
    fs::remove_all(where);
    fs::create_directories(where);
    for (const auto& name : c.taken) writeText(where / name, "x");
    EXPECT_EQ(ShelfSaving::unusedURL(where, c.name), where / c.expected);
  }
}

TEST_F(ShelfSavingTest, ANumberedLongNameIsShortenedAtACharacterBoundary) {
  const auto where = home.root() / "long";
  fs::create_directories(where);
  // "a", 83 three-byte characters and ".txt": 254 bytes, so " 2" does not fit
  // beside it and the base must give up bytes that end inside a character.
  std::string kana;
  for (int i = 0; i < 83; ++i) kana += "あ";
  const std::string name = "a" + kana + ".txt";
  ASSERT_TRUE(ShelfItem::isFileName(name));
  writeText(where / name, "x");
  const auto numbered = ShelfSaving::unusedURL(where, name).filename().string();
  EXPECT_EQ(numbered, "a" + kana.substr(0, 82 * 3) + " 2.txt");
  EXPECT_TRUE(ShelfItem::isFileName(numbered));
  writeText(where / numbered, "x");
  EXPECT_EQ(ShelfSaving::unusedURL(where, name).filename().string(), "a" + kana.substr(0, 82 * 3) + " 3.txt");

  // An extension that leaves no room beside it counts as part of the base.
  const std::string dotted = "a." + std::string(252, 'e');
  writeText(where / dotted, "x");
  const auto shortened = ShelfSaving::unusedURL(where, dotted).filename().string();
  EXPECT_EQ(shortened, dotted.substr(0, 253) + " 2");
  writeText(where / shortened, "x");
}

TEST_F(ShelfSavingTest, SavingTheSameFileThriceGivesThreeNumberedCopies) {
  auto store = open();
  const auto item = putFile(*store, "report.pdf", "%PDF report");
  tavrin::LogCapture log;
  notified = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store->saving()->saveToDownloads(item.id));
  EXPECT_EQ(namesIn(downloads), (std::vector<std::string>{"report 2.pdf", "report 3.pdf", "report.pdf"}));
  for (const auto& name : namesIn(downloads)) {
    EXPECT_EQ(readText(downloads / name), "%PDF report");
    EXPECT_EQ(modeOf(downloads / name), 0644u);
  }
  EXPECT_EQ(log.count("shelf: file saved to the save folder"), 3u);
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(store->ledger()->item(item.id)->saved, true);
  const auto index = ShelfIndex::decode(readText(folder / "index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->savedPaths.at(item.id), (downloads / "report 3.pdf").string());
  EXPECT_EQ(index->items.at(0).saved, true);
}

TEST_F(ShelfSavingTest, ReplacingReplacesAndWithoutItATakenTargetFails) {
  auto store = open();
  const auto item = putFile(*store, "data.bin", "new bytes");
  const auto target = home.root() / "elsewhere" / "target.bin";
  fs::create_directories(target.parent_path());
  writeText(target, "old bytes");
  tavrin::LogCapture log;

  EXPECT_FALSE(store->saving()->save(item.id, target, false));
  EXPECT_EQ(readText(target), "old bytes");
  EXPECT_TRUE(log.contains("shelf: could not save to the save folder: "));
  EXPECT_EQ(store->ledger()->item(item.id)->saved, false);

  EXPECT_EQ(store->saving()->save(item.id, target, true), target);
  EXPECT_EQ(readText(target), "new bytes");
  EXPECT_EQ(modeOf(target), 0644u);
  EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"target.bin"});
  EXPECT_EQ(store->ledger()->item(item.id)->saved, true);

  // A symbolic link at the target is replaced itself, never written through.
  const auto victim = home.root() / "victim";
  writeText(victim, "keep me");
  fs::remove(target);
  fs::create_symlink(victim, target);
  EXPECT_TRUE(store->saving()->save(item.id, target, true));
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(readText(victim), "keep me");
}

TEST_F(ShelfSavingTest, AReplacingSaveThatFailsPartWayLeavesTheOldFile) {
  auto store = open();
  const std::string bytes(3 * 1048576, 'n');
  const auto item = putFile(*store, "big.bin", bytes);
  // The child runs on the system's clock: kept from its prune by a pin.
  ASSERT_TRUE(store->ledger()->pin(item.id, true));
  const auto target = home.root() / "out" / "big.bin";
  fs::create_directories(target.parent_path());
  std::string old(2 * 1048576, 'o');
  old += "tail";
  writeText(target, old);
  EXPECT_EQ(tavrin::test::childOutput({tavrin::test::builtPath(QEL_SHELF_STORE_CHILD), "save", folder.string(), item.id,
                                       target.string(), std::to_string(1048576)}),
            "failed");
  EXPECT_TRUE(readText(target) == old);
  EXPECT_EQ(namesIn(target.parent_path()), std::vector<std::string>{"big.bin"});
  // Without the limit the same save goes through.
  EXPECT_EQ(tavrin::test::childOutput({tavrin::test::builtPath(QEL_SHELF_STORE_CHILD), "save", folder.string(), item.id,
                                       target.string(), std::to_string(64 * 1048576)}),
            "saved");
  EXPECT_TRUE(readText(target) == bytes);
}

TEST_F(ShelfSavingTest, ASavedFileThatWasDeletedIsSavedAgainAlsoAfterARestart) {
  auto store = open();
  const auto item = putFile(*store, "notes.txt", "some notes");
  const auto savedPath = [&] { return ShelfIndex::decode(readText(folder / "index.json"))->savedPaths.at(item.id); };
  const auto first = store->saving()->savedFile(item.id);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, downloads / "notes.txt");
  // The copy that is there is given, not made again.
  writeText(*first, "marked");
  EXPECT_EQ(store->saving()->savedFile(item.id), first);
  EXPECT_EQ(readText(*first), "marked");

  fs::remove(*first);
  writeText(downloads / "notes.txt.bak", "the user's own");
  EXPECT_EQ(store->saving()->savedFile(item.id), first);
  EXPECT_EQ(readText(*first), "some notes");
  EXPECT_EQ(savedPath(), first->string());

  store.reset();
  store = open();
  fs::remove(*first);
  // Saved elsewhere last: that copy is the one remembered.
  const auto elsewhere = home.root() / "elsewhere.txt";
  ASSERT_TRUE(store->saving()->save(item.id, elsewhere, false));
  EXPECT_EQ(savedPath(), elsewhere.string());
  fs::remove(elsewhere);
  store.reset();
  store = open();
  EXPECT_EQ(store->saving()->savedFile(item.id), downloads / "notes.txt");
  EXPECT_EQ(savedPath(), (downloads / "notes.txt").string());
  // Removing the item leaves the user's copies alone.
  EXPECT_TRUE(store->ledger()->remove(item.id));
  EXPECT_EQ(namesIn(downloads), (std::vector<std::string>{"notes.txt", "notes.txt.bak"}));
}

TEST_F(ShelfSavingTest, ADragCopyIsMadeOnceAndGoesWithItsItem) {
  auto store = open();
  const auto item = putFile(*store, "photo.raw", "raw bytes");
  const auto dragged = store->exporting()->namedFile(item.id);
  ASSERT_TRUE(dragged);
  const auto dragFolder = temporary / ShelfExport::dragFolderName / item.id;
  EXPECT_EQ(*dragged, dragFolder / "photo.raw");
  EXPECT_EQ(readText(*dragged), "raw bytes");
  EXPECT_EQ(modeOf(dragFolder), 0700u);
  EXPECT_EQ(modeOf(dragFolder.parent_path()), 0700u);
  // The second drag finds the first copy and copies nothing.
  writeText(*dragged, "marked");
  EXPECT_EQ(store->exporting()->namedFile(item.id), dragged);
  EXPECT_EQ(readText(*dragged), "marked");
  EXPECT_EQ(store->ledger()->item(item.id)->saved, false);
  EXPECT_TRUE(namesIn(downloads).empty());

  // Once saved, the saved copy is what is dragged.
  const auto saved = store->saving()->saveToDownloads(item.id);
  EXPECT_EQ(store->exporting()->namedFile(item.id), saved);

  EXPECT_TRUE(store->ledger()->remove(item.id));
  EXPECT_FALSE(fs::exists(dragFolder));
  EXPECT_TRUE(fs::exists(*saved));
}

TEST_F(ShelfSavingTest, APictureIsSavedUnderItsLocalTime) {
  ZoneScope zone("JST-9");
  auto store = open();
  const auto png = store->intake()->putImage(tavrin::test::makePicture({}), "Pixel", "phone");
  const auto jpeg = store->intake()->putImage(tavrin::test::makePicture({tavrin::PictureType::jpeg}), "Pixel", "phone");
  ASSERT_TRUE(png && jpeg);
  tavrin::LogCapture log;
  notified = 0;
  const auto first = store->saving()->saveImage(png->id);
  const auto second = store->saving()->saveImage(png->id);
  const auto third = store->saving()->saveImage(jpeg->id);
  EXPECT_EQ(first, downloads / "画像 2026-01-31 9.05.07.png");
  EXPECT_EQ(second, downloads / "画像 2026-01-31 9.05.07 2.png");
  EXPECT_EQ(third, downloads / "画像 2026-01-31 9.05.07.jpg");
  EXPECT_EQ(modeOf(*first), 0644u);
  EXPECT_EQ(readText(*first), readText(folder / (png->id + ".png")));
  EXPECT_EQ(log.count("shelf: picture saved to the save folder"), 3u);
  // A saved picture marks nothing and tells nobody.
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(store->ledger()->item(png->id)->saved.value_or(false));

  timeline->advance(3 * 3600 + 60);
  EXPECT_EQ(store->saving()->saveImage(jpeg->id), downloads / "画像 2026-01-31 12.06.07.jpg");
}

TEST_F(ShelfSavingTest, WhatIsNoSuchItemOrHasABadNameGivesNothing) {
  // An index edited by hand: a file item whose name would lead out of the folder.
  auto evil = tavrin::test::shelfItem(1, 1769817000, ShelfItem::Kind::file);
  evil.name = "../escaped.txt";
  auto nameless = tavrin::test::shelfItem(2, 1769817001, ShelfItem::Kind::file);
  nameless.name.reset();
  tavrin::test::seedShelf(folder, {evil, nameless});
  auto store = open();
  ASSERT_EQ(store->ledger()->items().size(), 2u);
  const auto text = store->intake()->putText("just a text", "Pixel", "phone");
  const auto picture = store->intake()->putImage(tavrin::test::makePicture({}), "Pixel", "phone");
  ASSERT_TRUE(text && picture);
  // A picture's file named by hand, for an id that is no item on the shelf.
  const std::string stranger = tavrin::test::shelfID(9);
  writeText(folder / (stranger + ".png"), readText(folder / (picture->id + ".png")));

  tavrin::LogCapture log;
  for (const auto& id : {evil.id, nameless.id}) {
    EXPECT_FALSE(store->saving()->saveToDownloads(id));
    EXPECT_FALSE(store->saving()->savedFile(id));
    EXPECT_FALSE(store->exporting()->namedFile(id));
  }
  for (const auto& id : {text->id, picture->id, stranger, std::string("nope")}) {
    EXPECT_FALSE(store->saving()->saveToDownloads(id));
    EXPECT_FALSE(store->saving()->save(id, home.root() / "x", false));
    EXPECT_FALSE(store->exporting()->namedFile(id));
  }
  for (const auto& id : {text->id, evil.id, stranger, std::string("../") + picture->id})
    EXPECT_FALSE(store->saving()->saveImage(id));
  EXPECT_FALSE(fs::exists(home.root() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(downloads / ".." / "escaped.txt"));
  EXPECT_FALSE(fs::exists(home.root() / "x"));
  EXPECT_TRUE(namesIn(downloads).empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ShelfSavingTest, NoPrivateTemporaryFolderMeansNoDragCopy) {
  temporary.clear();
  auto store = open();
  const auto item = putFile(*store, "a.txt", "a");
  tavrin::LogCapture log;
  EXPECT_FALSE(store->exporting()->namedFile(item.id));
  EXPECT_TRUE(log.contains("shelf: could not name a file for dragging: "));
}

}  // namespace shelf_saving_test
}  // namespace qel
