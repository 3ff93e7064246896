#include "app/notices/arrival_notice.h"
#include "tests/support/door_stand_ins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "core/asio_queue.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/notifier.h"
#include "platform/fake/workspace.h"
#include "tests/support/recording_alerts.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace arrival_notice_test {

using tavrin::ShelfItem;
using Kind = ShelfItem::Kind;
using Action = platform::NotificationRequest::Action;

// The shelf's thumbnails as a test sets them, counting the reads.
class ThumbnailShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return {}; }
  std::optional<tavrin::Bytes> thumbnail(const std::string& id) override {
    ++reads;
    const auto found = thumbs.find(id);
    return found == thumbs.end() ? std::nullopt : std::optional(found->second);
  }
  std::filesystem::path downloadsFolder() override { return downloads; }
  std::map<std::string, tavrin::Bytes> thumbs;
  int reads = 0;
  std::filesystem::path downloads;
};

ShelfItem item(Kind kind, std::string id, std::optional<std::string> name = std::nullopt) {
  ShelfItem made;
  made.id = std::move(id);
  made.kind = kind;
  made.from = "Aoi's phone";
  made.fromKind = "phone";
  made.name = std::move(name);
  return made;
}

class ArrivalNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { notice->start(); }
  mode_t mode(const std::filesystem::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
  }

  tavrin::test::TempHome home;
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<tavrin::ManualQueue> work = tavrin::ManualQueue::make("work", main->timeline());
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<platform::fake::Notifier> notifier = std::make_shared<platform::fake::Notifier>();
  std::shared_ptr<ThumbnailShelf> shelf = std::make_shared<ThumbnailShelf>();
  std::shared_ptr<platform::fake::Workspace> workspace = std::make_shared<platform::fake::Workspace>();
  std::filesystem::path folder = home.root() / "notices";
  std::shared_ptr<ArrivalNotice> notice = ArrivalNotice::make({main, work, defaults, notifier, shelf, workspace, folder,
                                                               [this](const std::string& id) { copied.push_back(id); },
                                                               [this] { ++panels; }, nullptr, nullptr});
  std::vector<std::string> copied;
  int panels = 0;
};

TEST(ArrivalNoticeTexts, TitleAndBodyByKindNameAndFolder) {
  const struct {
    Kind kind;
    std::optional<std::string> name;
    std::optional<std::string> folder;
    ArrivalNotice::Texts texts;
  } cases[] = {
      {Kind::image, std::nullopt, std::nullopt, {"Aoi から写真が届きました", "クリップボードに追加しました"}},
      {Kind::image, "IMG_1.heic", "Downloads", {"Aoi から写真が届きました", "Downloadsに保存しました"}},
      {Kind::file, "a.pdf", "Downloads", {"Aoi からファイルが届きました", "a.pdf\nDownloadsに保存しました"}},
      {Kind::file, "a.pdf", std::nullopt, {"Aoi からファイルが届きました", "a.pdf\nクリップボードに追加しました"}},
      {Kind::file, std::nullopt, std::nullopt, {"Aoi からファイルが届きました", "クリップボードに追加しました"}},
  };
  for (const auto& each : cases)
    EXPECT_EQ(ArrivalNotice::text(each.kind, "Aoi", each.name, each.folder), each.texts) << each.name.value_or("-");
}

// The sender's name is the sender's to choose: a second line or a reversed
// run in it never reaches the title.
TEST(ArrivalNoticeTexts, TheSendersNameShowsOnOneLineInItsOwnOrder) {
  EXPECT_EQ(ArrivalNotice::text(Kind::image, "Aoi\n\u202Eknab ruoy\u202C", std::nullopt, std::nullopt).title,
            "Aoi knab ruoy から写真が届きました");
  EXPECT_EQ(ArrivalNotice::text(Kind::file, "\u2067Aoi\r\n", "a.pdf", std::nullopt).title,
            "Aoi からファイルが届きました");
}

TEST_F(ArrivalNoticeTest, APictureNotSavedIsAddedWithItsThumbnailAndOnlyCopy) {
  EXPECT_EQ(defaults->registered(settings::notifyArrivals.key), platform::DefaultsValue(true));
  shelf->thumbs["p1"] = {0xff, 0xd8, 0xff, 0xd9};
  notice->shelfArrival(item(Kind::image, "p1"), std::nullopt);
  main->runDue();
  ASSERT_EQ(notifier->posted().size(), 1u);
  const auto posted = notifier->posted()[0];
  EXPECT_EQ(posted.identifier, "p1");
  EXPECT_EQ(posted.title, "Aoi's phone から写真が届きました");
  EXPECT_EQ(posted.body, "クリップボードに追加しました");
  EXPECT_TRUE(posted.sound);
  EXPECT_EQ(posted.actions, (std::vector<Action>{{"copy", "コピー"}}));
  EXPECT_EQ(posted.userInfo, (std::map<std::string, platform::NotificationValue>{{"id", std::string("p1")}}));
  ASSERT_TRUE(posted.image);
  EXPECT_EQ(posted.image->parent_path(), folder);
  EXPECT_TRUE(posted.image->filename().string().starts_with("tavrin-notice-"));
  EXPECT_EQ(mode(*posted.image), 0600u);
  EXPECT_EQ(mode(folder), 0700u);
  std::ifstream in(*posted.image, std::ios::binary);
  EXPECT_EQ(tavrin::Bytes(std::istreambuf_iterator<char>(in), {}), shelf->thumbs["p1"]);
}

// A shelf whose thumbnail read waits until the test lets it go.
class HeldThumbnailShelf final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return {}; }
  std::optional<tavrin::Bytes> thumbnail(const std::string&) override {
    reading = true;
    release.wait();
    return tavrin::Bytes{0xff, 0xd8, 0xff, 0xd9};
  }
  std::atomic<bool> reading = false;
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
};

// The main queue turns on while a large picture's thumbnail is read; the
// notice follows once the read is done.
TEST(ArrivalNoticeThreads, TheThumbnailIsReadOffTheMainQueue) {
  tavrin::test::TempHome home;
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto main = tavrin::AsioQueue::make(pool, "main");
  auto work = tavrin::AsioQueue::make(pool, "work");
  auto notifier = std::make_shared<platform::fake::Notifier>();
  auto shelf = std::make_shared<HeldThumbnailShelf>();
  auto notice = ArrivalNotice::make({main,
                                     work,
                                     std::make_shared<platform::fake::Defaults>(),
                                     notifier,
                                     shelf,
                                     nullptr,
                                     home.root() / "notices",
                                     {},
                                     {},
                                     nullptr,
                                     nullptr});
  tavrin::test::runOn(*main, [&] { notice->start(); });
  main->post([&] { notice->shelfArrival(item(Kind::image, "p1"), std::nullopt); });
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return shelf->reading.load(); }));

  std::atomic<bool> turned = false;
  main->post([&] { turned = true; });
  EXPECT_TRUE(tavrin::test::waitUntil([&] { return turned.load(); }));
  EXPECT_TRUE(notifier->posted().empty());

  shelf->released.set_value();
  ASSERT_TRUE(tavrin::test::waitUntil([&] { return notifier->posted().size() == 1; }));
  EXPECT_TRUE(notifier->posted()[0].image);
  tavrin::test::runOn(*main, [&] { notice.reset(); });
}

// The setting switched off while the thumbnail is read: nothing is shown.
TEST_F(ArrivalNoticeTest, SwitchedOffWhileTheThumbnailIsReadShowsNothing) {
  auto lone = tavrin::ManualQueue::make("work");
  auto held = ArrivalNotice::make({main, lone, defaults, notifier, shelf, workspace, folder, {}, {}, nullptr, nullptr});
  shelf->thumbs["p1"] = {1, 2, 3};
  held->shelfArrival(item(Kind::image, "p1"), std::nullopt);
  main->runDue();
  EXPECT_EQ(shelf->reads, 0);
  defaults->set(settings::notifyArrivals.key, false);
  lone->runDue();
  main->runDue();
  EXPECT_EQ(shelf->reads, 1);
  EXPECT_TRUE(notifier->posted().empty());
}

// The folder is named as the windows name it: the downloads folder by the
// settings' name whatever it is called on disk, another by the file
// manager's name.
TEST_F(ArrivalNoticeTest, AFileSavedToDownloadsOffersRevealAndCopyWithItsPath) {
  shelf->downloads = home.root() / "Downloads";
  const auto saved = home.root() / "Downloads" / "report.pdf";
  notice->shelfArrival(item(Kind::file, "f1", "report.pdf"), saved);
  main->runDue();
  ASSERT_EQ(notifier->posted().size(), 1u);
  const auto posted = notifier->posted()[0];
  EXPECT_EQ(posted.title, "Aoi's phone からファイルが届きました");
  EXPECT_EQ(posted.body, "report.pdf\nダウンロードに保存しました");
  EXPECT_EQ(posted.actions, (std::vector<Action>{{"reveal", "フォルダーで表示"}, {"copy", "コピー"}}));
  EXPECT_EQ(posted.userInfo,
            (std::map<std::string, platform::NotificationValue>{{"id", std::string("f1")}, {"path", saved.string()}}));
  EXPECT_FALSE(posted.image);
  EXPECT_EQ(shelf->reads, 0);

  workspace->setDisplayName(home.root() / "Documents", "ドキュメント");
  notice->shelfArrival(item(Kind::file, "f2", "b.pdf"), home.root() / "Documents" / "b.pdf");
  notice->shelfArrival(item(Kind::file, "f3", "c.pdf"), home.root() / "Inbox" / "c.pdf");
  main->runDue();
  ASSERT_EQ(notifier->posted().size(), 3u);
  EXPECT_EQ(notifier->posted()[1].body, "b.pdf\nドキュメントに保存しました");
  EXPECT_EQ(notifier->posted()[2].body, "c.pdf\nInboxに保存しました");
}

TEST_F(ArrivalNoticeTest, TextsAndASwitchedOffSettingPostNothingAndReadNoThumbnail) {
  notice->shelfArrival(item(Kind::text, "t1"), std::nullopt);
  main->runDue();
  EXPECT_TRUE(notifier->posted().empty());
  defaults->set(settings::notifyArrivals.key, false);
  notice->shelfArrival(item(Kind::image, "p1"), std::nullopt);
  main->runDue();
  notice->show(item(Kind::file, "f1", "a.txt"), std::nullopt, std::nullopt);
  EXPECT_TRUE(notifier->posted().empty());
  EXPECT_EQ(shelf->reads, 0);
  EXPECT_EQ(notifier->asked(), 0);
}

TEST_F(ArrivalNoticeTest, NotAllowedIsSilentAndAFailedPostIsLogged) {
  tavrin::LogCapture log;
  notifier->setAllowed(false);
  notice->shelfArrival(item(Kind::file, "f1", "a.txt"), std::nullopt);
  main->runDue();
  EXPECT_TRUE(notifier->posted().empty());
  EXPECT_TRUE(log.lines().empty());
  notifier->setAllowed(true);
  notifier->setFailure("the server went away");
  notice->shelfArrival(item(Kind::file, "f1", "a.txt"), std::nullopt);
  main->runDue();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"arrival notice not shown: the server went away"});
}

TEST_F(ArrivalNoticeTest, AThumbnailThatCannotBeWrittenLeavesThePictureOut) {
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "a file where the folder was";
  shelf->thumbs["p1"] = {1, 2, 3};
  notice->shelfArrival(item(Kind::image, "p1"), std::nullopt);
  main->runDue();
  ASSERT_EQ(notifier->posted().size(), 1u);
  EXPECT_FALSE(notifier->posted()[0].image);
}

TEST_F(ArrivalNoticeTest, TheNextStartEmptiesTheThumbnailsFolder) {
  shelf->thumbs["p1"] = {1, 2, 3};
  notice->shelfArrival(item(Kind::image, "p1"), std::nullopt);
  main->runDue();
  ASSERT_TRUE(std::filesystem::exists(*notifier->posted().at(0).image));
  auto next = ArrivalNotice::make({main, work, defaults, notifier, shelf, workspace, folder, {}, {}, nullptr, nullptr});
  next->start();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(ArrivalNoticeFolder, ALinkOrAnotherUsersFolderInItsPlaceIsLeftAloneAndLogged) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& elsewhere)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a link to another folder",
       [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
         std::filesystem::create_directory_symlink(elsewhere, folder);
       },
       " is a symbolic link; refused"},
      {"another user's folder",
       [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
         std::filesystem::rename(elsewhere, folder);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       },
       " belongs to another user; refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's folder" && ::geteuid() != 0) continue;  // needs chown
    tavrin::test::TempHome home;
    tavrin::LogCapture log;
    const auto folder = home.root() / "notices";
    const auto elsewhere = home.root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    std::ofstream(elsewhere / "theirs.jpg") << "theirs";
    c.make(folder, elsewhere);
    const auto holder = std::filesystem::is_symlink(folder) ? elsewhere : folder;
    auto main = tavrin::ManualQueue::make("main");
    const tavrin::OnManualQueue onMain(*main);
    auto notifier = std::make_shared<platform::fake::Notifier>();
    auto shelf = std::make_shared<ThumbnailShelf>();
    auto notice = ArrivalNotice::make({main,
                                       tavrin::ManualQueue::make("work", main->timeline()),
                                       std::make_shared<platform::fake::Defaults>(),
                                       notifier,
                                       shelf,
                                       std::make_shared<platform::fake::Workspace>(),
                                       folder,
                                       {},
                                       {},
                                       nullptr,
                                       nullptr});
    notice->start();
    EXPECT_EQ(log.count("notices: thumbnail folder not used: " + folder.string() + c.reason), 1u);
    // A picture is told without its thumbnail, and nothing there changed.
    shelf->thumbs["p1"] = {1, 2, 3};
    notice->shelfArrival(item(Kind::image, "p1"), std::nullopt);
    main->runDue();
    ASSERT_EQ(notifier->posted().size(), 1u);
    EXPECT_FALSE(notifier->posted()[0].image);
    struct stat status {};
    ASSERT_EQ(::stat(holder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(holder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"theirs.jpg"});
  }
}

TEST_F(ArrivalNoticeTest, ResponsesCopyRevealOrOpenThePanel) {
  const auto saved = home.root() / "report.pdf";
  std::ofstream(saved) << "pdf";
  using Info = std::map<std::string, platform::NotificationValue>;
  const Info withPath{{"id", std::string("f1")}, {"path", saved.string()}};
  const Info withoutPath{{"id", std::string("p1")}};
  ASSERT_TRUE(notifier->respond({"f1", "copy", withPath}));
  EXPECT_EQ(copied, std::vector<std::string>{"f1"});
  notifier->respond({"f1", "reveal", withPath});
  notifier->respond({"f1", "default", withPath});
  EXPECT_TRUE(workspace->revealed().empty());  // on the work queue
  work->runDue();
  // The second joined the first, which was still on its way.
  EXPECT_EQ(workspace->revealed(), (std::vector<std::filesystem::path>{saved}));
  main->runDue();
  EXPECT_EQ(panels, 0);
  notifier->respond({"p1", "default", withoutPath});
  EXPECT_EQ(panels, 1);
  std::filesystem::remove(saved);
  notifier->respond({"f1", "default", withPath});
  notifier->respond({"f1", "reveal", withPath});
  work->runDue();
  EXPECT_EQ(panels, 3);
  EXPECT_EQ(workspace->revealed().size(), 1u);
}

// Nothing showed the folder (no file manager, an opener that failed): an
// alert names it, once however often it is asked while open.
TEST_F(ArrivalNoticeTest, AFolderNothingShowedIsToldInAnAlert) {
  tavrin::test::RecordingAlerts recorded;
  auto alerts = recorded.make(main);
  auto told = ArrivalNotice::make({main, work, defaults, notifier, shelf, workspace, folder, {}, {}, alerts, nullptr});
  told->start();
  const auto saved = home.root() / "report.pdf";
  std::ofstream(saved) << "pdf";
  const std::map<std::string, platform::NotificationValue> withPath{{"id", std::string("f1")},
                                                                    {"path", saved.string()}};
  notifier->respond({"f1", "reveal", withPath});
  work->runDue();
  main->runDue();
  EXPECT_TRUE(recorded.windows.empty()) << "shown, yet told";
  workspace->setOpens(false);
  notifier->respond({"f1", "reveal", withPath});
  notifier->respond({"f1", "default", withPath});
  work->runDue();
  main->runDue();
  ASSERT_EQ(recorded.open(), 1u);
  EXPECT_EQ(recorded.windows[0]->content.message, ArrivalNotice::notShownTitle);
  EXPECT_EQ(recorded.windows[0]->content.informative, home.root().string());
  EXPECT_EQ(alerts->open(), (std::vector<std::optional<std::string>>{"folderNotShown"}));
}

TEST_F(ArrivalNoticeTest, UnknownActionsAndUserInformationOfAnotherTypeAreIgnored) {
  const struct {
    std::string action;
    std::map<std::string, platform::NotificationValue> info;
  } cases[] = {
      {"delete", {{"id", std::string("f1")}, {"path", std::string("/nowhere/x")}}},
      {"copy", {{"id", int64_t{7}}}},
      {"copy", {}},
      {"reveal", {{"path", true}}},
      {"", {{"id", std::string("f1")}}},
  };
  for (const auto& each : cases) notifier->respond({"f1", each.action, each.info});
  work->runDue();
  EXPECT_TRUE(copied.empty());
  EXPECT_EQ(panels, 0);
  EXPECT_TRUE(workspace->revealed().empty());
  // A path of another type counts as none: a click opens the panel.
  notifier->respond({"f1", "default", {{"path", int64_t{1}}}});
  EXPECT_EQ(panels, 1);
}

using ArrivalNoticeDeathTest = ArrivalNoticeTest;

TEST_F(ArrivalNoticeDeathTest, ACallOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([this] { notice->shelfArrival(item(Kind::file, "f1"), std::nullopt); }).join(),
               "runs off its queue main");
  EXPECT_DEATH(std::thread([this] { notice->respond({"f1", "copy", {}}); }).join(), "runs off its queue main");
}

}  // namespace arrival_notice_test
}  // namespace qel::app
