#include "hostkit/shelf/shelf_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include "core/asio_queue.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "core/wire_coding.h"
#include "hostkit/shelf/shelf_index.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/file_modes_bind.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel {
namespace shelf_store_test {

using tavrin::ShelfItem;
using tavrin::test::contentName;
using tavrin::test::readText;
using tavrin::test::seedShelf;
using tavrin::test::shelfID;
using tavrin::test::shelfItem;
using tavrin::test::writeText;
using Kind = ShelfItem::Kind;
namespace fs = std::filesystem;

constexpr int64_t MiB = 1048576;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

uid_t ownerOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

std::vector<std::string> idsOf(const std::vector<ShelfItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

class ShelfStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<ShelfStore> open(ShelfStore::Limits limits = {}) {
    return std::make_shared<ShelfStore>(ShelfStore::Setup{folder, home.root() / "Downloads", home.root() / "tmp",
                                                          limits, clock, queue, queue, pruneQueue, nullptr});
  }
  double now() const { return clock->now(); }
  // An item `age` seconds old.
  ShelfItem aged(int n, double age, Kind kind = Kind::text, int64_t bytes = 6) {
    return shelfItem(n, now() - age, kind, bytes);
  }
  std::optional<ShelfIndex> index() const { return ShelfIndex::decode(readText(folder / "index.json")); }
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The copies of damaged indexes set aside, oldest first.
  std::vector<std::string> setAsideCopies() const {
    auto names = folderNames();
    std::erase_if(names, [](const std::string& name) { return !name.starts_with("index.json.bad"); });
    return names;
  }
  // Counts the observer calls of `store`.
  std::shared_ptr<std::atomic<int>> observe(const std::shared_ptr<ShelfStore>& store) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    store->ledger()->addObserver([calls] { ++*calls; });
    return calls;
  }

  tavrin::test::TempHome home;
  fs::path folder = home.paths().shelfFolder();
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  tavrin::ClockPtr clock = std::make_shared<tavrin::ManualClock>(timeline);
  tavrin::QueuePtr queue = tavrin::ManualQueue::make("shelf", timeline);
  std::shared_ptr<tavrin::ManualQueue> pruneQueue = tavrin::ManualQueue::make(ShelfStore::pruneQueueLabel, timeline);
};

TEST_F(ShelfStoreTest, FreshStartMakesPrivateFoldersAndWritesTheIndexOnFirstChange) {
  auto store = open();
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder.parent_path()), 0700u);
  EXPECT_FALSE(fs::exists(folder / "index.json"));
  EXPECT_TRUE(store->ledger()->items().empty());

  // A folder that stood with a wider mode keeps it, and so does the data
  // folder above it: only what the store makes is made private.
  store.reset();
  fs::permissions(folder, fs::perms::all);
  ASSERT_EQ(::chmod(folder.parent_path().c_str(), 0755), 0);
  seedShelf(folder, {aged(1, 10), aged(2, 20, Kind::file)}, {{shelfID(2), "/saved/file 2.txt"}, {shelfID(9), "/gone"}});
  store = open();
  EXPECT_EQ(modeOf(folder), 0777u);
  EXPECT_EQ(modeOf(folder.parent_path()), 0755u);
  ASSERT_TRUE(store->ledger()->pin(shelfID(1), true));
  EXPECT_EQ(modeOf(folder / "index.json"), 0600u);
  const auto text = readText(folder / "index.json");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind("{\"version\":1,", 0), 0u) << text;
  auto written = index();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->items, store->ledger()->items());
  EXPECT_EQ(written->savedPaths, (std::map<std::string, std::string>{{shelfID(2), "/saved/file 2.txt"}}));

  // Without saved paths the key is left out; a fresh store reads back the same list.
  ASSERT_TRUE(store->ledger()->remove(shelfID(2)));
  EXPECT_EQ(readText(folder / "index.json").find("savedPaths"), std::string::npos);
  EXPECT_EQ(open()->ledger()->items(), store->ledger()->items());
}

TEST_F(ShelfStoreTest, LoadKeepsGoodRecordsNewestFirstAndSweepsStrays) {
  auto badID = aged(1, 50);
  badID.id = "not-a-uuid";
  auto linkItem = aged(2, 50);
  linkItem.connection = "corvane://elsewhere";
  auto goneText = aged(10, 5);
  auto gonePicture = aged(11, 5, Kind::image);
  auto goneFile = aged(12, 5, Kind::file);
  auto tieA = aged(20, 30);
  auto tieB = aged(21, 30);
  auto picture = aged(22, 40, Kind::image);
  seedShelf(folder, {aged(23, 60), tieA, badID, picture, tieB, aged(24, 1), linkItem, goneText, gonePicture, goneFile});
  for (const auto& gone : {goneText, gonePicture, goneFile}) fs::remove(folder / contentName(gone));
  writeText(folder / (picture.id + ".thumb.jpg"), "thumb");
  writeText(folder / (shelfID(30) + ".part"), "arriving");
  writeText(folder / ".DS_Store", "hidden");
  writeText(folder / ".index.json.Ab12Cd", "a killed write");
  writeText(folder / (shelfID(31) + ".thumb.jpg"), "thumb of nothing");

  auto store = open();
  EXPECT_EQ(idsOf(store->ledger()->items()),
            (std::vector<std::string>{shelfID(24), shelfID(10), shelfID(20), shelfID(21), shelfID(22), shelfID(23)}));
  EXPECT_FALSE(store->ledger()->text(shelfID(10)));
  EXPECT_EQ(store->ledger()->text(shelfID(20)), "item " + shelfID(20));
  // Names the store does not make are not its to delete.
  std::vector<std::string> expected{
      "index.json",
      shelfID(20) + ".txt",
      shelfID(21) + ".txt",
      shelfID(22) + ".png",
      shelfID(22) + ".thumb.jpg",
      shelfID(23) + ".txt",
      shelfID(24) + ".txt",
      ".DS_Store",
      "not-a-uuid.txt",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folderNames(), expected);
}

TEST_F(ShelfStoreTest, ReadsContentByKind) {
  auto jpeg = aged(2, 1, Kind::image);
  seedShelf(folder, {aged(1, 1), jpeg, aged(3, 1, Kind::file), aged(4, 1)});
  fs::rename(folder / (jpeg.id + ".png"), folder / (jpeg.id + ".jpg"));
  writeText(folder / (shelfID(4) + ".txt"), "\xff\xfe not UTF-8");
  auto store = open();
  EXPECT_EQ(store->ledger()->text(shelfID(1)), "item " + shelfID(1));
  EXPECT_FALSE(store->ledger()->text(shelfID(4)));
  EXPECT_FALSE(store->ledger()->text(shelfID(2)));
  const auto picture = store->ledger()->image(shelfID(2));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->format, tavrin::ClipImageFormat::jpeg);
  EXPECT_EQ(std::string(picture->data.begin(), picture->data.end()), "item " + shelfID(2));
  EXPECT_FALSE(store->ledger()->image(shelfID(1)));
  EXPECT_EQ(store->ledger()->file(shelfID(3)), folder / (shelfID(3) + ".file"));
  EXPECT_FALSE(store->ledger()->file(shelfID(1)));
  EXPECT_FALSE(store->ledger()->item(shelfID(99)));
  EXPECT_EQ(store->ledger()->item(shelfID(3))->kind, Kind::file);
}

TEST_F(ShelfStoreTest, DamagedIndexLosesNothingOnDisk) {
  const std::vector<ShelfItem> items = [&] {
    auto pinned = aged(1, 10);
    pinned.pinned = true;
    return std::vector<ShelfItem>{pinned, aged(2, 20, Kind::image), aged(3, 30, Kind::file)};
  }();
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool whole;  // the index as a whole cannot be read
  };
  const auto indexPath = folder / "index.json";
  const Case cases[] = {
      {"unknown kind",
       [&] {
         auto text = readText(indexPath);
         const std::string later = ",{\"id\":\"" + shelfID(9) +
                                   "\",\"kind\":\"drawing\",\"preview\":\"\",\"bytes\":1,\"from\":\"x\","
                                   "\"fromKind\":\"phone\",\"at\":1,\"pinned\":false,\"print\":\"\"}";
         text.insert(text.find("]"), later);
         writeText(indexPath, text);
       },
       false},
      {"truncated", [&] { fs::resize_file(indexPath, fs::file_size(indexPath) / 2); }, true},
      {"not JSON", [&] { writeText(indexPath, "index, sort of"); }, true},
      {"no items", [&] { writeText(indexPath, R"({"version":1,"things":[]})"); }, true},
      {"directory",
       [&] {
         fs::remove(indexPath);
         fs::create_directories(indexPath / "inside");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    seedShelf(folder, items);
    writeText(folder / (shelfID(2) + ".thumb.jpg"), "thumb");
    c.damage();
    const auto contents = [&] {
      auto names = folderNames();
      std::erase_if(names, [](const std::string& name) { return name.starts_with("index.json"); });
      return names;
    }();
    writeText(folder / (shelfID(8) + ".part"), "arriving");
    tavrin::LogCapture log;
    auto store = open();
    if (!c.whole) {
      EXPECT_EQ(store->ledger()->items(), items);
      EXPECT_TRUE(log.contains("shelf: index records unreadable, left out: 1"));
      EXPECT_FALSE(fs::exists(folder / "index.json.bad"));
      continue;
    }
    EXPECT_TRUE(store->ledger()->items().empty());
    EXPECT_TRUE(log.contains("shelf: index unreadable, starting empty"));
    EXPECT_EQ(setAsideCopies(), std::vector<std::string>{"index.json.bad.2027-01-15T08-00-00Z"});
    EXPECT_FALSE(fs::exists(indexPath));
    store.reset();
    open().reset();
    EXPECT_TRUE(open()->ledger()->items().empty());
    auto names = folderNames();
    std::erase_if(names, [](const std::string& name) { return name.starts_with("index.json"); });
    EXPECT_EQ(names, contents);
  }
}

TEST_F(ShelfStoreTest, DamagedIndexesAreSetAsideByTimeAndTheNewestFewKept) {
  seedShelf(folder, {aged(1, 10)});
  writeText(folder / "index.json.bad", "set aside by an earlier version");
  tavrin::LogCapture log;
  const auto damageAndOpen = [&](const std::string& damage) {
    writeText(folder / "index.json", damage);
    open();
  };
  damageAndOpen("damage 0");
  timeline->advance(61);
  damageAndOpen("damage 1");
  // A second damage keeps the first copy, and the earlier version's.
  EXPECT_EQ(setAsideCopies(), (std::vector<std::string>{"index.json.bad", "index.json.bad.2027-01-15T08-00-00Z",
                                                        "index.json.bad.2027-01-15T08-01-01Z"}));
  EXPECT_EQ(readText(folder / "index.json.bad.2027-01-15T08-00-00Z"), "damage 0");
  // Twice in one second: a free name, never one written over.
  damageAndOpen("damage 2");
  EXPECT_EQ(readText(folder / "index.json.bad.2027-01-15T08-01-01Z-2"), "damage 2");
  for (int i = 3; i < 6; ++i) {
    timeline->advance(61);
    damageAndOpen("damage " + std::to_string(i));
  }
  // The newest five stay, oldest first by name; the older ones went.
  const auto copies = setAsideCopies();
  ASSERT_EQ(copies.size(), ShelfFolder::keptSetAsideCopies);
  std::vector<std::string> kept;
  for (const auto& copy : copies) kept.push_back(readText(folder / copy));
  EXPECT_EQ(kept, (std::vector<std::string>{"damage 1", "damage 2", "damage 3", "damage 4", "damage 5"}));
  EXPECT_TRUE(log.contains("shelf: removed the oldest set-aside copy index.json.bad"));
  // While copies lie there, the contents they may list stay.
  EXPECT_TRUE(fs::exists(folder / (shelfID(1) + ".txt")));

  // A clock set back: the copy just made stays even though its name is the oldest.
  clock = std::make_shared<tavrin::ManualClock>(timeline, 1'800'000'000.0 - 3300);
  damageAndOpen("damage from the past");
  EXPECT_EQ(readText(folder / "index.json.bad.2027-01-15T07-05-00Z"), "damage from the past");
  EXPECT_EQ(setAsideCopies().size(), ShelfFolder::keptSetAsideCopies);
}

TEST_F(ShelfStoreTest, UnreadRecordsKeepTheirContentsBesideTheIndex) {
  const std::vector<ShelfItem> items{aged(1, 10), aged(2, 20, Kind::image)};
  seedShelf(folder, items);
  // A kind of a later version, a time that is no number, and no record at all.
  const std::string laterID = "ABCDEF01-2345-4678-89AB-CDEF01234567";
  const auto records = *tavrin::wire::parse(
      R"([{"id":"abcdef01-2345-4678-89ab-cdef01234567","kind":"folder","preview":"","bytes":300000,"from":"x",)"
      R"("fromKind":"phone","at":1,"pinned":false,"print":""},)"
      R"({"id":")" +
      shelfID(3) +
      R"(","kind":"text","preview":"t","bytes":6,"from":"x","fromKind":"phone","at":"yesterday",)"
      R"("pinned":false,"print":""},42])");
  const auto writeIndexWithRecords = [&] {
    auto json = *tavrin::wire::parse(readText(folder / "index.json"));
    for (const auto& record : records) json["items"].push_back(record);
    writeText(folder / "index.json", json.dump());
  };
  writeIndexWithRecords();
  const std::vector<std::string> named{laterID + ".file", laterID + ".thumb.jpg", shelfID(3) + ".txt"};
  writeText(folder / named[0], std::string(300000, 'x'));
  writeText(folder / named[1], "thumb");
  writeText(folder / named[2], "text with a date of a later kind");
  writeText(folder / (shelfID(4) + ".txt"), "listed by nothing");
  // Kept in the index's own shape, for a later version or by hand.
  const auto unread = [&]() -> std::optional<tavrin::wire::Json> {
    auto kept = tavrin::wire::parse(readText(folder / "index.unread.json"));
    if (!kept || !kept->contains("items")) return std::nullopt;
    return kept->at("items");
  };
  const auto namedStay = [&] {
    for (const auto& name : named) EXPECT_TRUE(fs::exists(folder / name)) << name;
  };

  tavrin::LogCapture log;
  auto store = open();
  EXPECT_EQ(store->ledger()->items(), items);
  EXPECT_TRUE(log.contains("shelf: index records unreadable, left out: 3; kept in index.unread.json"));
  namedStay();
  EXPECT_EQ(readText(folder / named[0]).size(), 300000u);
  EXPECT_FALSE(fs::exists(folder / (shelfID(4) + ".txt")));
  ASSERT_TRUE(unread());
  EXPECT_EQ(*unread(), records);
  EXPECT_EQ(modeOf(folder / "index.unread.json"), 0600u);

  // The next index leaves them out; they stay beside it, and so do their
  // contents at every start, while strays still go.
  ASSERT_TRUE(store->ledger()->pin(shelfID(1), true));
  ASSERT_TRUE(index());
  EXPECT_TRUE(index()->unread.empty());
  store.reset();
  writeText(folder / (shelfID(5) + ".txt"), "listed by nothing either");
  store = open();
  namedStay();
  EXPECT_FALSE(fs::exists(folder / (shelfID(5) + ".txt")));
  // Met again, they are kept once.
  store.reset();
  writeIndexWithRecords();
  open();
  EXPECT_EQ(unread()->size(), records.size());
  namedStay();
}

TEST_F(ShelfStoreTest, TheSweepTakesOnlyTheStoresOwnNamesAndNeverRecurses) {
  const auto outside = home.root() / "outside";
  fs::create_directories(outside / "folder");
  writeText(outside / "kept.txt", "not the shelf's");
  seedShelf(folder, {aged(1, 10)});
  std::vector<std::string> others{
      "precious.txt",           ".DS_Store",      "notes",         "abcdef01-2345-4678-89ab-cdef01234567.txt",
      shelfID(9) + ".txt.orig", ".hidden.Ab12Cd", "linked folder", shelfID(8) + ".file",
      shelfID(7) + ".part",
  };
  for (const auto& name : {others[0], others[1], others[3], others[4], others[5]}) writeText(folder / name, "x");
  fs::create_directories(folder / "notes" / "deep");
  writeText(folder / "notes" / "deep" / "note.txt", "x");
  fs::create_directory_symlink(outside / "folder", folder / "linked folder");
  // Names the store makes, but folders: never gone into.
  fs::create_directories(folder / (shelfID(8) + ".file") / "inside");
  fs::create_directories(folder / (shelfID(7) + ".part"));
  writeText(folder / (shelfID(7) + ".part") / "x", "x");
  // Strays of the store's own: contents, a thumbnail, an arrival, killed
  // writes, and a link whose name is the store's (it goes, not what it leads to).
  for (const auto& name : {shelfID(10) + ".txt", shelfID(11) + ".thumb.jpg", shelfID(12) + ".part",
                           std::string(".index.json.Ab12Cd"), "." + shelfID(13) + ".file.x1Y2z3"})
    writeText(folder / name, "stray");
  fs::create_symlink(outside / "kept.txt", folder / (shelfID(14) + ".png"));

  tavrin::LogCapture log;
  open();
  others.insert(others.end(), {"index.json", shelfID(1) + ".txt"});
  std::sort(others.begin(), others.end());
  EXPECT_EQ(folderNames(), others);
  EXPECT_TRUE(fs::exists(folder / "notes" / "deep" / "note.txt"));
  EXPECT_TRUE(fs::exists(folder / (shelfID(8) + ".file") / "inside"));
  EXPECT_EQ(readText(outside / "kept.txt"), "not the shelf's");
  EXPECT_TRUE(fs::is_directory(outside / "folder"));
  EXPECT_TRUE(log.contains("shelf: swept files no item lists: 6"));
}

TEST_F(ShelfStoreTest, AShelfFolderThatIsALinkIsUsedWhereItLeadsAndLeftAsItIs) {
  // Someone's folder in the shelf's place: nothing of theirs goes, and its mode stays.
  const auto elsewhere = home.root() / "elsewhere";
  fs::create_directories(elsewhere / "sub");
  writeText(elsewhere / "precious.txt", "mine");
  writeText(elsewhere / "sub" / "inner.txt", "mine too");
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  fs::create_directories(folder.parent_path());
  fs::create_directory_symlink(elsewhere, folder);
  tavrin::LogCapture log;
  auto store = open();
  EXPECT_TRUE(store->ledger()->items().empty());
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  EXPECT_TRUE(log.contains("shelf: folder is a link to a folder open to others (mode 0755); left as it is"));
  const auto theirsStay = [&] {
    EXPECT_EQ(readText(elsewhere / "precious.txt"), "mine");
    EXPECT_EQ(readText(elsewhere / "sub" / "inner.txt"), "mine too");
  };
  theirsStay();

  // A shelf moved there and linked back works as before: its items load,
  // its strays go, and new items land there.
  store.reset();
  seedShelf(elsewhere, {aged(1, 10)});
  writeText(elsewhere / (shelfID(2) + ".part"), "arriving");
  store = open();
  EXPECT_EQ(idsOf(store->ledger()->items()), std::vector<std::string>{shelfID(1)});
  EXPECT_FALSE(fs::exists(elsewhere / (shelfID(2) + ".part")));
  const auto added = store->intake()->putText("new", "Mac", ShelfIntake::thisMacKind);
  ASSERT_TRUE(added);
  EXPECT_EQ(readText(elsewhere / (added->id + ".txt")), "new");
  EXPECT_EQ(open()->ledger()->items().size(), 2u);
  EXPECT_EQ(modeOf(elsewhere), 0755u);
  theirsStay();
}

TEST_F(ShelfStoreTest, AnIndexThatCannotBeReadIsNotTakenForDamage) {
  const std::vector<ShelfItem> items{aged(1, 10), aged(2, 20, Kind::file)};
  seedShelf(folder, items);
  const auto indexPath = folder / "index.json";
  const auto original = readText(indexPath);

  // A mode that shuts its owner out is repaired, as the host does for its keychain.
  ASSERT_EQ(::chmod(indexPath.c_str(), 0), 0);
  {
    tavrin::test::FileModesBind bind;
    tavrin::LogCapture log;
    EXPECT_EQ(open()->ledger()->items(), items);
    EXPECT_TRUE(log.contains("shelf: index.json mode was 0000; set to 0600"));
  }
  EXPECT_EQ(modeOf(indexPath), 0600u);
  EXPECT_TRUE(setAsideCopies().empty());

  // One that stays unreadable (another user's, mode 0000) is left as it is:
  // the shelf runs empty, nothing is swept or written over it, no new item
  // is kept (the next start could list it nowhere), and its items come back
  // once it reads.
  if (::geteuid() != 0) GTEST_SKIP() << "an index this user can neither read nor repair takes another user's file";
  ASSERT_EQ(::chown(indexPath.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(indexPath.c_str(), 0), 0);
  writeText(folder / (shelfID(3) + ".txt"), "listed by the index, who knows");
  tavrin::LogCapture log;
  std::shared_ptr<ShelfStore> store;
  std::optional<ShelfItem> added;
  {
    tavrin::test::FileModesBind bind;
    store = open();
    EXPECT_TRUE(store->ledger()->items().empty());
    EXPECT_FALSE(store->intake()->putText("while shut out", "Mac", ShelfIntake::thisMacKind));
    EXPECT_TRUE(store->ledger()->items().empty());
    EXPECT_FALSE(store->ledger()->pruneNow());
  }
  EXPECT_TRUE(log.contains("shelf: text from mac refused: the index cannot be read"));
  EXPECT_TRUE(
      log.contains("shelf: index cannot be read (Permission denied); starting empty, and the index is left "
                   "as it is until it can be read"));
  EXPECT_EQ(readText(indexPath), original);
  EXPECT_EQ(ownerOf(indexPath), 65534u);
  EXPECT_TRUE(setAsideCopies().empty());
  for (const auto& item : items) EXPECT_TRUE(fs::exists(folder / contentName(item))) << item.id;
  EXPECT_TRUE(fs::exists(folder / (shelfID(3) + ".txt")));

  ASSERT_EQ(::chown(indexPath.c_str(), ::geteuid(), ::getegid()), 0);
  auto calls = observe(store);
  EXPECT_FALSE(store->ledger()->pruneNow());
  EXPECT_EQ(*calls, 1);
  EXPECT_TRUE(log.contains("shelf: index can be read again; items taken back: 2"));
  added = store->intake()->putText("once it reads", "Mac", ShelfIntake::thisMacKind);
  ASSERT_TRUE(added);
  EXPECT_EQ(idsOf(store->ledger()->items()), (std::vector<std::string>{added->id, shelfID(1), shelfID(2)}));
  ASSERT_TRUE(store->ledger()->pin(shelfID(2), true));
  EXPECT_EQ(idsOf(index()->items), (std::vector<std::string>{added->id, shelfID(1), shelfID(2)}));
}

TEST_F(ShelfStoreTest, PruneKeepsTheLimits) {
  auto pinnedItem = [&](int n, double age, Kind kind = Kind::text, int64_t bytes = 6) {
    auto item = aged(n, age, kind, bytes);
    item.pinned = true;
    return item;
  };
  auto expiring = [&](int n, double age, double expiresIn) {
    auto item = aged(n, age);
    item.expires = now() + expiresIn;
    return item;
  };
  struct Case {
    const char* name;
    std::vector<ShelfItem> items;
    std::vector<int> kept;  // numbers of the items left, in list order
  };
  std::vector<Case> cases;
  {
    Case c{"60 texts", {}, {}};
    for (int n = 0; n < 60; ++n) c.items.push_back(aged(n, n));
    for (int n = 0; n < 50; ++n) c.kept.push_back(n);
    cases.push_back(c);
  }
  {
    Case c{"60 pinned texts", {}, {}};
    for (int n = 0; n < 60; ++n) {
      c.items.push_back(pinnedItem(n, n));
      c.kept.push_back(n);
    }
    cases.push_back(c);
  }
  cases.push_back({"age", {aged(1, 604800), aged(2, 604801)}, {1}});
  {
    // Twenty 10 MiB pictures fill the budget exactly; after the first that
    // does not fit, every older picture goes, even a small one, but texts
    // and files stay; a pinned picture does not count.
    Case c{"picture budget", {}, {}};
    for (int n = 0; n < 20; ++n) {
      c.items.push_back(aged(n, n, Kind::image, 10 * MiB));
      c.kept.push_back(n);
    }
    c.items.push_back(pinnedItem(20, 20, Kind::image, 10 * MiB));
    c.kept.push_back(20);
    c.items.push_back(aged(21, 21, Kind::image, 1));
    c.items.push_back(aged(22, 22));
    c.kept.push_back(22);
    c.items.push_back(aged(23, 23, Kind::image, 1));
    c.items.push_back(aged(24, 24, Kind::file));
    c.kept.push_back(24);
    cases.push_back(c);
  }
  {
    // An expiry time alone decides, past the age and count limits.
    Case c{"expiry", {expiring(100, 0, 0), expiring(101, 700000, 1)}, {}};
    for (int n = 0; n < 50; ++n) {
      c.items.push_back(aged(n, n + 1));
      c.kept.push_back(n);
    }
    c.items.push_back(expiring(102, 800000, 30));
    c.items.push_back(aged(50, 60));
    c.kept.push_back(101);
    c.kept.push_back(102);
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    seedShelf(folder, c.items);
    auto store = open();
    std::vector<std::string> expected;
    for (int n : c.kept) expected.push_back(shelfID(n));
    EXPECT_EQ(idsOf(store->ledger()->items()), expected);
    // Removed items' files went, and the index lists what stays.
    EXPECT_EQ(folderNames().size(), expected.size() + 1);
    ASSERT_TRUE(index());
    EXPECT_EQ(idsOf(index()->items), expected);
  }
}

TEST_F(ShelfStoreTest, PinsAndClearing) {
  std::vector<ShelfItem> items;
  for (int n = 0; n < 51; ++n) {
    auto item = aged(n, n);
    item.pinned = n < 50;
    items.push_back(item);
  }
  auto expiring = aged(60, 0);
  expiring.expires = now() + 100;
  items.push_back(expiring);
  seedShelf(folder, items);
  auto store = open();
  auto calls = observe(store);
  EXPECT_FALSE(store->ledger()->pin(shelfID(50), true));
  EXPECT_TRUE(store->ledger()->pin(shelfID(50), false));
  EXPECT_TRUE(store->ledger()->pin(shelfID(0), true));
  EXPECT_FALSE(store->ledger()->pin(shelfID(99), true));
  EXPECT_FALSE(store->ledger()->pin(shelfID(60), true));
  EXPECT_TRUE(store->ledger()->pin(shelfID(60), false));
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(store->ledger()->count(true), 50u);

  EXPECT_TRUE(store->ledger()->pin(shelfID(0), false));
  EXPECT_TRUE(store->ledger()->pin(shelfID(50), true));
  EXPECT_EQ(*calls, 2);
  EXPECT_TRUE(open()->ledger()->item(shelfID(50))->pinned);
  EXPECT_FALSE(open()->ledger()->item(shelfID(0))->pinned);

  // Unpinning past the count limit lets the oldest unpinned item go at once
  // (the expiring item is unpinned too, but does not count).
  for (int n = 1; n < 50; ++n) ASSERT_TRUE(store->ledger()->pin(shelfID(n), false));
  EXPECT_EQ(store->ledger()->count(false), 51u);
  EXPECT_TRUE(store->ledger()->pin(shelfID(50), false));
  EXPECT_EQ(store->ledger()->count(false), 51u);
  EXPECT_EQ(store->ledger()->count(), 51u);
  EXPECT_FALSE(store->ledger()->item(shelfID(50)));
  EXPECT_FALSE(fs::exists(folder / (shelfID(50) + ".txt")));
}

TEST_F(ShelfStoreTest, ClearUnpinnedByKind) {
  auto mine = [&](int n, bool pinned) {
    auto item = aged(n, n);
    item.fromKind = "mac";
    item.pinned = pinned;
    return item;
  };
  seedShelf(folder, {mine(1, false), mine(2, true), aged(3, 3), mine(4, false)});
  auto store = open();
  auto calls = observe(store);
  tavrin::LogCapture log;
  EXPECT_EQ(store->ledger()->count(std::nullopt, std::string("mac")), 3u);
  EXPECT_EQ(store->ledger()->clearUnpinned(std::string("mac")), 2u);
  EXPECT_TRUE(log.contains("shelf: cleared 2 unpinned from mac"));
  EXPECT_EQ(idsOf(store->ledger()->items()), (std::vector<std::string>{shelfID(2), shelfID(3)}));
  EXPECT_FALSE(fs::exists(folder / (shelfID(1) + ".txt")));
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(store->ledger()->clearUnpinned(std::string("mac")), 0u);
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(store->ledger()->clearUnpinned(), 1u);
  EXPECT_TRUE(log.contains("shelf: cleared 1 unpinned"));
  EXPECT_EQ(idsOf(index()->items), (std::vector<std::string>{shelfID(2)}));
}

TEST_F(ShelfStoreTest, RemoveTakesTheFilesWithIt) {
  seedShelf(folder, {aged(1, 1, Kind::image), aged(2, 2, Kind::file)});
  writeText(folder / (shelfID(1) + ".thumb.jpg"), "thumb");
  fs::create_directories(home.root() / "tmp" / "Tavrin Veru drag" / shelfID(2));
  auto store = open();
  auto calls = observe(store);
  EXPECT_TRUE(store->ledger()->remove(shelfID(1)));
  EXPECT_TRUE(store->ledger()->remove(shelfID(2)));
  EXPECT_FALSE(store->ledger()->remove(shelfID(2)));
  EXPECT_EQ(*calls, 2);
  EXPECT_EQ(folderNames(), std::vector<std::string>{"index.json"});
  EXPECT_FALSE(fs::exists(home.root() / "tmp" / "Tavrin Veru drag" / shelfID(2)));
}

TEST_F(ShelfStoreTest, TimedPruneLogsAndNotifiesUntilStopped) {
  seedShelf(folder, {aged(1, 0), aged(2, 604700)});
  auto store = open();
  auto calls = observe(store);
  tavrin::LogCapture log;
  store->startPruning(ShelfStore::pruneInterval);
  pruneQueue->advance(599);
  EXPECT_EQ(store->ledger()->count(), 2u);
  pruneQueue->advance(1);
  EXPECT_EQ(store->ledger()->count(), 1u);
  EXPECT_TRUE(log.contains("shelf: items past their age dropped"));
  EXPECT_EQ(*calls, 1);

  // items() prunes too, without the log line.
  log.clear();
  store->stopPruning();
  timeline->advance(604800);
  EXPECT_TRUE(store->ledger()->items().empty());
  EXPECT_FALSE(log.contains("past their age"));
  EXPECT_EQ(*calls, 2);

  // Intervals the timer cannot take are refused; destroying the store ends the timer.
  store->startPruning(0);
  store->startPruning(std::numeric_limits<double>::infinity());
  EXPECT_EQ(log.count("shelf: pruning interval not usable"), 2u);
  EXPECT_EQ(timeline->pending(), 0u);
  store->startPruning(1);
  EXPECT_EQ(timeline->pending(), 1u);
  store.reset();
  EXPECT_EQ(timeline->pending(), 0u);
}

TEST_F(ShelfStoreTest, ObserversMayReadTheStoreBack) {
  seedShelf(folder, {aged(1, 1), aged(2, 2)});
  auto store = open();
  std::vector<size_t> seen;
  std::weak_ptr<ShelfStore> weak = store;
  store->ledger()->addObserver([&, weak] { seen.push_back(weak.lock()->ledger()->items().size()); });
  store->ledger()->addObserver([&, weak] { seen.push_back(weak.lock()->ledger()->count() * 10); });
  EXPECT_TRUE(store->ledger()->remove(shelfID(1)));
  EXPECT_EQ(seen, (std::vector<size_t>{1, 10}));
}

TEST_F(ShelfStoreTest, EachPartHeldAloneKeepsTheWholeShelfAndItsTimer) {
  auto store = open();
  store->startPruning(1);
  auto parts = store->parts();
  std::weak_ptr<ShelfStore> weak = store;
  store.reset();
  // A caller holding only what it uses still reaches the one shelf: what the
  // intake puts, the ledger lists, the saving saves and the export copies out.
  ASSERT_FALSE(weak.expired());
  writeText(home.root() / "notes.txt", "kept");
  const auto item = parts.intake->putFile(home.root() / "notes.txt", "notes.txt", "Pixel", "phone", false);
  ASSERT_TRUE(item);
  EXPECT_EQ(parts.ledger->items(), std::vector<ShelfItem>{*item});
  const auto saved = parts.saving->saveToDownloads(item->id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(parts.exporting->namedFile(item->id), saved);
  EXPECT_EQ(timeline->pending(), 1u);
  parts = {};
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(timeline->pending(), 0u);
}

TEST_F(ShelfStoreTest, FailingIndexWriteKeepsTheChangeInMemory) {
  seedShelf(folder, {aged(1, 1), aged(2, 2)});
  auto store = open();
  // A non-empty folder in the index's place makes the rename fail, as root too.
  fs::remove(folder / "index.json");
  fs::create_directories(folder / "index.json" / "blocker");
  tavrin::LogCapture log;
  EXPECT_TRUE(store->ledger()->pin(shelfID(1), true));
  EXPECT_TRUE(store->ledger()->remove(shelfID(2)));
  EXPECT_TRUE(log.contains("shelf: could not write index.json: "));
  EXPECT_TRUE(store->ledger()->item(shelfID(1))->pinned);
  EXPECT_FALSE(store->ledger()->item(shelfID(2)));
  // The content stays while an index on disk may still list it.
  EXPECT_TRUE(fs::exists(folder / (shelfID(2) + ".txt")));

  fs::remove_all(folder / "index.json");
  EXPECT_TRUE(store->ledger()->pin(shelfID(1), false));
  ASSERT_TRUE(index());
  EXPECT_EQ(index()->items, store->ledger()->items());
  EXPECT_FALSE(open()->ledger()->item(shelfID(2)));
  EXPECT_FALSE(fs::exists(folder / (shelfID(2) + ".txt")));
}

// Threads putting, pinning, removing and reading while the timer prunes.
TEST(ShelfStoreThreads, ConcurrentChangesEndWithAMatchingIndex) {
  tavrin::test::TempHome home;
  const auto folder = home.paths().shelfFolder();
  auto clock = std::make_shared<tavrin::SystemClock>();
  std::vector<ShelfItem> items;
  for (int n = 0; n < 40; ++n) items.push_back(shelfItem(n, clock->now() - n));
  seedShelf(folder, items);
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto prune = tavrin::AsioQueue::make(pool, ShelfStore::pruneQueueLabel);
  auto store = std::make_shared<ShelfStore>(ShelfStore::Setup{
      folder, home.root() / "Downloads", {}, {}, clock, prune, prune, prune, platform::linux::VipsImageCodec::make()});
  std::vector<tavrin::Bytes> pictures;
  for (int n = 0; n < 3; ++n) pictures.push_back(tavrin::test::makePicture({.width = 16 + n, .height = 16}));
  std::atomic<int> notified = 0;
  store->ledger()->addObserver([&] {
    store->ledger()->count();
    ++notified;
  });
  store->startPruning(0.001);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 60; ++round) {
        const auto id = shelfID((round * 7 + t * 11) % 40);
        switch ((round + t) % 4) {
          case 0:
            store->ledger()->pin(id, true);
            break;
          case 1:
            store->ledger()->pin(id, false);
            break;
          case 2:
            store->ledger()->items();
            break;
          default:
            if (round % 8 == 3) store->ledger()->remove(id);
            if (round % 8 == 7) store->intake()->putText("put " + std::to_string(round % 5), "Mac", "mac");
            if (round % 8 == 5)
              store->intake()->putImage(pictures[size_t(round + t) % pictures.size()], "Pixel", "phone");
            store->ledger()->text(id);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  store->stopPruning();
  pool->stop();
  EXPECT_GT(notified.load(), 0);
  const auto written = ShelfIndex::decode(tavrin::test::readText(folder / "index.json"));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->items, store->ledger()->items());
}

}  // namespace shelf_store_test
}  // namespace qel
