// Arrival notices through the real D-Bus notifier and workspace, against a
// notification server and a file manager of the test's own on a private
// session bus.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <cstdlib>
#include <fstream>

#include "app/notices/arrival_notice.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "platform/linux/ewmh_workspace.h"
#include "platform/linux/posix_child_process.h"
#include "platform/qt/dbus_notifier.h"
#include "tests/support/door_stand_ins.h"
#include "tests/support/qt_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support_qt/fake_notifications.h"

namespace qel::app {
namespace arrival_notice_dbus_test {

using tavrin::ShelfItem;
using tavrin::test::FakeNotifications;

class NoThumbnails final : public tavrin::test::ShelfAccessBase {
 public:
  std::vector<ShelfItem> rows() override { return {}; }
  std::optional<tavrin::Bytes> thumbnail(const std::string&) override { return tavrin::Bytes{0xff, 0xd8, 0xff, 0xd9}; }
};

ShelfItem item(ShelfItem::Kind kind, std::string id, std::optional<std::string> name) {
  ShelfItem made;
  made.id = std::move(id);
  made.kind = kind;
  made.from = "Aoi";
  made.name = std::move(name);
  return made;
}

class ArrivalNoticeDBus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QCoreApplication::instance()) tavrin::test::coreApplication();
    std::string error;
    bus = tavrin::test::PrivateBus::start(&error);
    ASSERT_TRUE(bus) << error;
    // dbus-send reaches the file manager on the test's bus.
    if (const char* was = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress = was;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
  }
  void TearDown() override {
    notice.reset();
    notifier.reset();
    QDBusConnection::disconnectFromBus("notices-client");
    server.reset();
    if (previousAddress) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  void serve(QStringList capabilities) { server = std::make_unique<FakeNotifications>(*bus, std::move(capabilities)); }
  void make() {
    notifier = std::make_shared<platform::qt::DBusNotifier>(bus->connect("notices-client"));
    auto workspace = std::make_shared<platform::linux::EwmhWorkspace>(
        nullptr, std::make_shared<platform::linux::PosixChildProcess>(std::make_shared<tavrin::SystemClock>()));
    notice = ArrivalNotice::make({main, work, defaults, notifier, std::make_shared<NoThumbnails>(), workspace,
                                  home.root() / "notices", [this](const std::string& id) { copied.push_back(id); },
                                  [this] { ++panels; }, nullptr, nullptr});
    notice->start();
  }
  bool until(const std::function<bool()>& done) {
    return tavrin::test::spinUntil([&] {
      main->runDue();
      return done();
    });
  }

  tavrin::test::TempHome home;
  std::unique_ptr<tavrin::test::PrivateBus> bus;
  std::optional<std::string> previousAddress;
  std::unique_ptr<FakeNotifications> server;
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread, the toolkit's, where the
  // notifier answers.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<tavrin::ManualQueue> work = tavrin::ManualQueue::make("work", main->timeline());
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<platform::qt::DBusNotifier> notifier;
  std::shared_ptr<ArrivalNotice> notice;
  std::vector<std::string> copied;
  int panels = 0;
};

TEST_F(ArrivalNoticeDBus, NotifyCarriesTheTextsActionsAndThumbnailAndTheSameItemReplacesItsNotification) {
  serve({"actions", "body"});
  make();
  notice->shelfArrival(item(ShelfItem::Kind::image, "p1", std::nullopt), std::nullopt);
  ASSERT_TRUE(until([&] { return server->notified().size() == 1; }));
  const auto first = server->notified()[0];
  EXPECT_EQ(first.application, "Tavrin Veru");
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.summary, "Aoi から写真が届きました");
  EXPECT_EQ(first.body, "クリップボードに追加しました");
  EXPECT_EQ(first.actions, (std::vector<std::string>{"default", "", "copy", "コピー"}));
  EXPECT_EQ(first.hints.at("sound-name"), "message-new-instant");
  const std::string uri = first.hints.at("image-path");
  ASSERT_TRUE(uri.starts_with("file://")) << uri;
  struct stat status {};
  ASSERT_EQ(::stat(uri.substr(7).c_str(), &status), 0) << uri;
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  notice->shelfArrival(item(ShelfItem::Kind::image, "p1", std::nullopt), std::nullopt);
  ASSERT_TRUE(until([&] { return server->notified().size() == 2; }));
  EXPECT_EQ(server->notified()[1].replaces, first.id);
  // Once closed, the next one is new (the server's messages come in order).
  server->close(first.id);
  notice->shelfArrival(item(ShelfItem::Kind::image, "p1", std::nullopt), std::nullopt);
  ASSERT_TRUE(until([&] { return server->notified().size() == 3; }));
  EXPECT_EQ(server->notified()[2].replaces, 0u);
}

TEST_F(ArrivalNoticeDBus, ActionsComeBackCopyRevealAndOpenThePanelForAMissingFile) {
  serve({"actions"});
  make();
  const auto saved = home.root() / "Downloads" / "report, final.pdf";
  std::filesystem::create_directories(saved.parent_path());
  std::ofstream(saved) << "pdf";
  notice->shelfArrival(item(ShelfItem::Kind::file, "f1", "report, final.pdf"), saved);
  ASSERT_TRUE(until([&] { return server->notified().size() == 1; }));
  const auto shown = server->notified()[0];
  EXPECT_EQ(shown.body, "report, final.pdf\nDownloadsに保存しました");
  EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "", "reveal", "フォルダーで表示", "copy", "コピー"}));
  server->invokeAction(shown.id, "copy");
  ASSERT_TRUE(until([&] { return !copied.empty(); }));
  EXPECT_EQ(copied, std::vector<std::string>{"f1"});
  server->invokeAction(shown.id, "default");
  ASSERT_TRUE(until([&] {
    work->runDue();
    return !server->shownItems().empty();
  }));
  EXPECT_EQ(server->shownItems()[0], std::vector<std::string>{platform::linux::EwmhWorkspace::fileUri(saved)});
  EXPECT_NE(server->shownItems()[0][0].find("report%2C%20final.pdf"), std::string::npos);
  std::filesystem::remove(saved);
  server->invokeAction(shown.id, "default");
  ASSERT_TRUE(until([&] { return panels == 1; }));
  // Another program's notification is not ours to answer.
  server->invokeAction(shown.id + 100, "default");
  server->invokeAction(shown.id, "copy");
  ASSERT_TRUE(until([&] { return copied.size() == 2; }));
  EXPECT_EQ(panels, 1);
}

TEST_F(ArrivalNoticeDBus, WithoutAServerNothingIsPostedOrLogged) {
  tavrin::LogCapture log;
  make();
  notice->shelfArrival(item(ShelfItem::Kind::file, "f1", "a.txt"), std::nullopt);
  main->runDue();
  // Answered after the arrival's own question, which the bus answers first.
  bool answered = false;
  bool allowed = true;
  notifier->canShow([&](bool can) {
    answered = true;
    allowed = can;
  });
  ASSERT_TRUE(until([&] { return answered; }));
  EXPECT_FALSE(allowed);
  EXPECT_TRUE(log.lines().empty());
  serve({"actions"});
  bool later = false;
  notifier->canShow([&](bool can) { later = can; });
  ASSERT_TRUE(until([&] { return later; }));
  EXPECT_TRUE(server->notified().empty());
}

// The host stops while a notice's question to the server is unanswered (the
// toolkit's loop runs no more): once its owners let go, the notifier goes,
// and the question with it.
TEST_F(ArrivalNoticeDBus, ANoticeStillAskingWhenTheOwnersGoKeepsNoNotifier) {
  serve({"actions"});
  make();
  notice->shelfArrival(item(ShelfItem::Kind::image, "p1", std::nullopt), std::nullopt);
  work->runDue();
  main->runDue();
  // Its thumbnail is written just before the question is asked.
  bool asked = false;
  for (const auto& entry : std::filesystem::directory_iterator(home.root() / "notices"))
    asked = asked || entry.path().filename().string().starts_with("tavrin-notice-");
  ASSERT_TRUE(asked);
  std::weak_ptr<platform::qt::DBusNotifier> left = notifier;
  notice.reset();
  notifier.reset();
  EXPECT_TRUE(left.expired());
}

TEST_F(ArrivalNoticeDBus, AMarkupServerGetsTheNameEscapedAndOneWithoutActionsGetsNone) {
  serve({"body-markup"});
  make();
  notice->shelfArrival(item(ShelfItem::Kind::file, "f1", "a<b>&c.txt"), std::nullopt);
  ASSERT_TRUE(until([&] { return server->notified().size() == 1; }));
  EXPECT_EQ(server->notified()[0].body, "a&lt;b&gt;&amp;c.txt\nクリップボードに追加しました");
  EXPECT_TRUE(server->notified()[0].actions.empty());
  // The title is never markup.
  EXPECT_EQ(server->notified()[0].summary, "Aoi からファイルが届きました");
}

}  // namespace arrival_notice_dbus_test
}  // namespace qel::app
