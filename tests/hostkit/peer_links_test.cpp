#include "hostkit/links/peer_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/client_message.h"
#include "core/file_chunk.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/fake/web_socket_dialer.h"
#include "tests/support/recording_services.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace peer_links_test {

namespace fs = std::filesystem;
using platform::fake::ScriptedWebSocket;
using tavrin::ClientMessage;
using tavrin::ServerMessage;
using tavrin::ShelfItem;
using Plan = PeerLinks::Plan;
using Step = PeerLinks::Plan::Step;
using Ids = std::set<std::string>;

constexpr const char* ourID = "0123456789abcdef0123456789abcdef";
constexpr const char* refusedLine = "another Veru refused its pass";
constexpr const char* offTailnetLine = "not on the tailnet";

LinkPeer peer(const std::string& id, const std::string& host, const std::string& pass = "pass-a",
              const std::string& name = "Studio", uint16_t port = 5290) {
  return {id, name, host, port, pass, "ours-" + id};
}

TEST(PeerLinksPlan, DecidesWhatEachStoredPeerGets) {
  const auto a = peer("a", "100.64.0.1");
  std::map<std::string, PeerLinks::Linked> linked{{"a", {a, true}}, {"gone", {peer("gone", "100.64.0.9"), true}}};
  auto with = [&](auto change) {
    auto changed = a;
    change(changed);
    return changed;
  };
  const struct {
    const char* what;
    LinkPeer stored;
    bool allowLocal;
    Step step;
  } cases[] = {
      {"same", a, false, Step::keep},
      {"renamed", with([](LinkPeer& p) { p.name = "Other"; }), false, Step::keep},
      {"our pass", with([](LinkPeer& p) { p.ourPass = "new"; }), false, Step::keep},
      {"host", with([](LinkPeer& p) { p.host = "studio.tail1.ts.net"; }), false, Step::reopen},
      {"port", with([](LinkPeer& p) { p.port = 5291; }), false, Step::reopen},
      {"their pass", with([](LinkPeer& p) { p.theirPass = "pass-b"; }), false, Step::reopen},
      {"private address", with([](LinkPeer& p) { p.host = "192.168.1.5"; }), true, Step::hold},
      {"loopback, not allowed", with([](LinkPeer& p) { p.host = "127.0.0.1"; }), false, Step::hold},
      {"loopback, allowed", with([](LinkPeer& p) { p.host = "127.0.0.1"; }), true, Step::reopen},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PeerLinks::plan(linked, {c.stored}, c.allowLocal), (Plan{{"gone"}, {{c.stored, c.step}}})) << c.what;
  }
  // A peer that was held (never dialled) is dialled once its host passes.
  linked["a"].dialled = false;
  EXPECT_EQ(PeerLinks::plan(linked, {a, peer("new", "100.64.0.2")}, false),
            (Plan{{"gone"}, {{a, Step::open}, {peer("new", "100.64.0.2"), Step::open}}}));
}

class PeerLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shelf = std::make_shared<ShelfStore>(
        ShelfStore::Setup{home.root() / "shelf", home.root() / "Downloads", {}, {}, clock, main, main, main, nullptr});
    make();
  }
  void TearDown() override {
    if (links) links->stop();
    timeline->runDue();
  }

  void make() {
    links =
        PeerLinks::make({main, files, clock, dialer, store, shelf->intake(), ourID, [this] { return allowLocal; }, {}});
    links->onLive = [this](const Ids& ids) { lives.push_back(ids); };
    links->onChange = [this] { ++changes; };
  }
  void start() {
    links->start();
    timeline->runDue();
  }
  void set(std::vector<LinkPeer> peers) {
    store->set(std::move(peers));
    timeline->runDue();
  }

  // Every connection dialled to `host`, oldest first.
  std::vector<std::shared_ptr<ScriptedWebSocket>> dials(const std::string& host) const {
    std::vector<std::shared_ptr<ScriptedWebSocket>> found;
    for (const auto& socket : dialer->connections())
      if (socket->remoteHost() == host) found.push_back(socket);
    return found;
  }
  std::shared_ptr<ScriptedWebSocket> latest(const std::string& host) const {
    auto all = dials(host);
    return all.empty() ? nullptr : all.back();
  }
  void say(const std::shared_ptr<ScriptedWebSocket>& socket, const ServerMessage& message) {
    socket->receiveText(*message.encode());
    timeline->runDue();
  }
  void goLive(const std::string& host, std::vector<ShelfItem> items = {}) {
    auto socket = latest(host);
    ASSERT_TRUE(socket);
    socket->ready();
    say(socket, ServerMessage::Shelf{"their own name", std::move(items), std::nullopt});
  }
  void lose(const std::string& host) {
    latest(host)->fail();
    timeline->runDue();
  }
  static std::vector<ClientMessage> sent(const std::shared_ptr<ScriptedWebSocket>& socket) {
    std::vector<ClientMessage> messages;
    for (const auto& text : socket->sentTexts())
      if (auto message = ClientMessage::decode(text)) messages.push_back(*message);
    return messages;
  }
  static std::optional<std::string> hello(const std::shared_ptr<ScriptedWebSocket>& socket) {
    const auto messages = sent(socket);
    if (messages.empty()) return std::nullopt;
    const auto* greeting = messages.front().as<ClientMessage::ShelfHello>();
    return greeting ? std::optional(greeting->token) : std::nullopt;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& remote : links->remotes()) out.push_back(remote.id + ":" + remote.name);
    return out;
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  tavrin::QueuePtr main = tavrin::ManualQueue::make("main", timeline);
  tavrin::QueuePtr files = tavrin::ManualQueue::make("files", timeline);
  tavrin::ClockPtr clock = std::make_shared<tavrin::ManualClock>(timeline);
  tavrin::test::TempHome home;
  std::shared_ptr<ShelfStore> shelf;
  std::shared_ptr<platform::fake::WebSocketDialer> dialer = std::make_shared<platform::fake::WebSocketDialer>();
  std::shared_ptr<tavrin::test::RecordingPeerStore> store = std::make_shared<tavrin::test::RecordingPeerStore>();
  bool allowLocal = false;
  std::shared_ptr<PeerLinks> links;
  std::vector<Ids> lives;
  int changes = 0;
  tavrin::LogCapture log;
};

TEST_F(PeerLinksTest, ARenameKeepsTheConnectionAndANewAddressOrPassRedials) {
  const auto a = peer("a", "100.64.0.1");
  const struct {
    const char* what;
    LinkPeer changed;
    bool redials;
  } cases[] = {
      {"renamed", peer("a", "100.64.0.1", "pass-a", "Renamed"), false},
      {"new host", peer("a", "100.64.0.2"), true},
      {"new port", peer("a", "100.64.0.1", "pass-a", "Studio", 5291), true},
      {"new pass", peer("a", "100.64.0.1", "pass-b"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set({a});
    start();
    goLive(a.host);
    auto first = latest(a.host);
    EXPECT_EQ(hello(first), "pass-a");
    const size_t dialled = dialer->connections().size();

    set({c.changed});
    EXPECT_EQ(dialer->connections().size(), dialled + (c.redials ? 1 : 0));
    EXPECT_EQ(first->closeCode().has_value(), c.redials);
    EXPECT_EQ(names(), (std::vector<std::string>{"a:" + c.changed.name}));
    EXPECT_EQ(links->isLive("a"), !c.redials);
    if (c.redials) {
      auto second = dialer->last();
      EXPECT_EQ(second->remoteHost(), c.changed.host);
      EXPECT_EQ(second->remotePort(), c.changed.port);
      EXPECT_EQ(hello(second), c.changed.theirPass);
    }
    links->stop();
    timeline->runDue();
  }
}

TEST_F(PeerLinksTest, RemotesFollowTheStoreAndKeepTheLastItemsWhileNotLive) {
  const auto a = peer("a", "100.64.0.1", "pass-a", "Studio");
  const auto b = peer("b", "100.64.0.2", "pass-b", "Office");
  set({a, b});
  start();
  EXPECT_EQ(names(), (std::vector<std::string>{"a:Studio", "b:Office"}));
  const auto item = tavrin::test::shelfItem(1, 1765700000);
  goLive(a.host, {item});
  goLive(b.host);

  set({b, a});
  EXPECT_EQ(names(), (std::vector<std::string>{"b:Office", "a:Studio"}));
  lose(a.host);
  const auto remotes = links->remotes();
  ASSERT_EQ(remotes.size(), 2u);
  EXPECT_EQ(remotes[1], (PeerLinks::Remote{"a", "Studio", false, {item}}));
  EXPECT_TRUE(remotes[0].live);
  // The other host's name in its list is not what is shown.
  EXPECT_EQ(remotes[0].name, "Office");
}

TEST_F(PeerLinksTest, AnotherHostsListIsKeptOnlyAsFarAsAShelfKeepsOne) {
  const auto a = peer("a", "100.64.0.1");
  set({a});
  start();
  std::vector<ShelfItem> items;
  for (int i = 0; i < 3000; ++i) {
    auto item = tavrin::test::shelfItem(i, 1765700000 - i, i % 3 ? ShelfItem::Kind::text : ShelfItem::Kind::image,
                                        i % 3 ? 6 : 10 << 20);
    item.pinned = i % 10 == 0;
    items.push_back(std::move(item));
  }
  goLive(a.host, items);
  const auto kept = links->remotes().at(0).items;
  ASSERT_EQ(kept.size(), size_t(ShelfItem::maxPinned + ShelfItem::maxItems));
  EXPECT_EQ(kept.front(), items.front());
  int64_t pictureBytes = 0;
  for (const auto& item : kept)
    if (!item.pinned && item.kind == ShelfItem::Kind::image) pictureBytes += item.bytes;
  EXPECT_LE(pictureBytes, ShelfItem::maxImageBytes);
}

TEST_F(PeerLinksTest, TheLiveSetIsReportedAtStartAndThenOnlyWhenItChanges) {
  const auto a = peer("a", "100.64.0.1");
  const auto b = peer("b", "100.64.0.2");
  set({a, b});
  start();
  EXPECT_EQ(lives, (std::vector<Ids>{{}}));
  set({peer("a", "100.64.0.1", "pass-a", "Renamed"), b});
  goLive(a.host);
  goLive(a.host);  // a second list changes nothing live
  goLive(b.host);
  lose(b.host);
  EXPECT_EQ(lives, (std::vector<Ids>{{}, {"a"}, {"a", "b"}, {"a"}}));
  EXPECT_GT(changes, 0);

  // A new start reports again, even an unchanged set.
  links->stop();
  timeline->runDue();
  lives.clear();
  start();
  EXPECT_EQ(lives, (std::vector<Ids>{{}}));
}

TEST_F(PeerLinksTest, ALostPeerIsRestartedFiveSecondsLaterAndThenByItsOwnBackOff) {
  const auto a = peer("a", "100.64.0.1");
  set({a});
  start();
  goLive(a.host);
  lose(a.host);
  ASSERT_EQ(dials(a.host).size(), 1u);
  // The connection's own first retry (4 s) was cancelled for ours.
  timeline->advance(4.9);
  EXPECT_EQ(dials(a.host).size(), 1u);
  timeline->advance(0.1);
  ASSERT_EQ(dials(a.host).size(), 2u);
  EXPECT_EQ(hello(latest(a.host)), "pass-a");

  // The restarted connection fails again while unreachable: its own
  // back-off takes over (4 s), the peer links hear nothing.
  lose(a.host);
  timeline->advance(3.9);
  EXPECT_EQ(dials(a.host).size(), 2u);
  timeline->advance(0.1);
  EXPECT_EQ(dials(a.host).size(), 3u);
  goLive(a.host);
  EXPECT_TRUE(links->isLive("a"));
}

TEST_F(PeerLinksTest, ARefusedPeerIsLoggedOnceAndOnlyANewPassReopensIt) {
  const auto a = peer("a", "100.64.0.1");
  set({a});
  start();
  auto socket = latest(a.host);
  socket->ready();
  say(socket, ServerMessage::AuthFailed{});
  timeline->advance(300);
  EXPECT_EQ(dials(a.host).size(), 1u);
  EXPECT_EQ(log.count(refusedLine), 1u);
  EXPECT_FALSE(links->isLive("a"));
  EXPECT_EQ(links->remotes().size(), 1u);

  set({peer("a", "100.64.0.1", "pass-new")});
  ASSERT_EQ(dials(a.host).size(), 2u);
  EXPECT_EQ(hello(latest(a.host)), "pass-new");
  goLive(a.host);
  EXPECT_TRUE(links->isLive("a"));
}

TEST_F(PeerLinksTest, RemovingALivePeerTellsItAndClosesItLaterOneNotLiveHearsNothing) {
  const auto a = peer("a", "100.64.0.1");
  const auto b = peer("b", "100.64.0.2");
  set({a, b});
  start();
  goLive(a.host);
  auto live = latest(a.host);
  auto idle = latest(b.host);

  links->remove("a");
  EXPECT_EQ(names(), (std::vector<std::string>{"b:Studio"}));
  EXPECT_EQ(store->removedIDs, (std::vector<std::string>{"a"}));
  timeline->runDue();
  const auto told = sent(live);
  ASSERT_FALSE(told.empty());
  const auto* removal = told.back().as<ClientMessage::ShelfPeerRemove>();
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->id, ourID);
  EXPECT_FALSE(live->closeCode());
  timeline->advance(1.4);
  EXPECT_FALSE(live->closeCode());
  timeline->advance(0.1);
  EXPECT_TRUE(live->closeCode());
  EXPECT_EQ(lives.back(), Ids{});

  links->remove("b");
  timeline->runDue();
  EXPECT_TRUE(idle->closeCode());
  EXPECT_EQ(sent(idle).size(), 1u);  // the greeting only
  EXPECT_TRUE(links->remotes().empty());
}

TEST_F(PeerLinksTest, APeerOffTheTailnetIsNeverDialled) {
  set({peer("lan", "192.168.1.5"), peer("web", "example.com"), peer("local", "127.0.0.1")});
  start();
  set({peer("lan", "192.168.1.5", "pass-a", "Renamed"), peer("web", "example.com"), peer("local", "127.0.0.1")});
  EXPECT_TRUE(dialer->connections().empty());
  EXPECT_EQ(log.count(offTailnetLine), 3u);
  EXPECT_EQ(names(), (std::vector<std::string>{"lan:Renamed", "web:Studio", "local:Studio"}));
  for (const auto& remote : links->remotes()) EXPECT_FALSE(remote.live);
  links->fetch("x", "lan", [](auto content) { EXPECT_FALSE(content); });

  // Loopback is dialled only while local connections are allowed, and a
  // dialled peer that moves off the tailnet is closed.
  allowLocal = true;
  set({peer("local", "127.0.0.1")});
  ASSERT_EQ(dials("127.0.0.1").size(), 1u);
  auto socket = latest("127.0.0.1");
  set({peer("local", "10.0.0.7")});
  EXPECT_TRUE(socket->closeCode());
  EXPECT_EQ(dialer->connections().size(), 1u);
  EXPECT_EQ(log.count(offTailnetLine), 4u);
}

TEST_F(PeerLinksTest, ACallbackOfAReplacedLinkDoesNothing) {
  const auto a = peer("a", "100.64.0.1");
  set({a});
  start();
  goLive(a.host);
  // The loss and the new pass arrive in one turn: the loss is handled after
  // the link was replaced, and must not restart the old connection.
  latest(a.host)->fail();
  store->set({peer("a", "100.64.0.1", "pass-b")});
  timeline->advance(120);
  // The new link keeps trying (nobody answers it); the old pass never
  // goes out again.
  const auto all = dials(a.host);
  ASSERT_GE(all.size(), 2u);
  for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(hello(all[i]), "pass-b") << i;
}

class PeerFilesTest : public PeerLinksTest {
 protected:
  void SetUp() override {
    PeerLinksTest::SetUp();
    set({peer("a", "100.64.0.1")});
    start();
    goLive("100.64.0.1");
  }

  // Starts a download of `item` and returns the item's transfer number.
  uint32_t fetch(const ShelfItem& item) {
    links->fetchFile(item, "a", target, [this](std::optional<fs::path> file) { answers.push_back(file); });
    timeline->runDue();
    return ++transfer;
  }
  void send(const ShelfItem& item, uint32_t number, const std::string& bytes) {
    auto socket = latest("100.64.0.1");
    say(socket, ServerMessage::ShelfFile{item.id, number, static_cast<int64_t>(bytes.size()), item.name.value_or("")});
    socket->receive(tavrin::FileChunk{number, 0, 1, tavrin::Bytes(bytes.begin(), bytes.end())}.encoded());
    timeline->runDue();
  }
  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& name : entries(shelf->ledger()->folder()))
      if (name.ends_with(".part")) out.push_back(name);
    return out;
  }

  fs::path target = home.root() / "Downloads" / "from peers";
  std::vector<std::optional<fs::path>> answers;
  uint32_t transfer = 0;
};

TEST_F(PeerFilesTest, AFileIsSavedUnderAFreeNameAndNeverReplacesOne) {
  auto item = tavrin::test::shelfItem(1, 1765700000, ShelfItem::Kind::file);
  item.name = "a/b";
  send(item, fetch(item), "first");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], target / "file");

  // A file that appears while the second one arrives is passed over.
  const auto second = fetch(item);
  tavrin::test::writeText(target / "file 2", "mine");
  send(item, second, "second");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], target / "file 3");
  EXPECT_EQ(tavrin::test::readText(target / "file"), "first");
  EXPECT_EQ(tavrin::test::readText(target / "file 2"), "mine");
  EXPECT_EQ(tavrin::test::readText(target / "file 3"), "second");
  EXPECT_EQ(modeOf(target / "file"), 0644u);
  EXPECT_EQ(modeOf(target / "file 3"), 0644u);
  EXPECT_EQ(entries(target), (std::vector<std::string>{"file", "file 2", "file 3"}));
  EXPECT_TRUE(strays().empty());

  // A good name is kept.
  item.name = "report.pdf";
  send(item, fetch(item), "%PDF");
  EXPECT_EQ(answers.back(), target / "report.pdf");
  // A name that would show as another ("evilexe.jpg") is no file name either.
  item.name = "evil\u202Egpj.exe";
  send(item, fetch(item), "MZ");
  EXPECT_EQ(answers.back(), target / "file 4");
}

TEST_F(PeerFilesTest, AFailedDownloadLeavesNoFileAnywhere) {
  const auto item = tavrin::test::shelfItem(2, 1765700000, ShelfItem::Kind::file);
  const struct {
    const char* what;
    std::function<void(uint32_t)> fail;
  } cases[] = {
      {"missing", [&](uint32_t) { say(latest("100.64.0.1"), ServerMessage::ShelfMissing{item.id}); }},
      {"cut short",
       [&](uint32_t number) {
         auto socket = latest("100.64.0.1");
         say(socket, ServerMessage::ShelfFile{item.id, number, 10, "x"});
         socket->receive(tavrin::FileChunk{number, 0, 2, tavrin::Bytes(4, 'x')}.encoded());
         socket->fail();
         timeline->runDue();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answers.clear();
    c.fail(fetch(item));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    EXPECT_TRUE(strays().empty());
    EXPECT_TRUE(entries(target).empty());
    timeline->advance(10);  // our restart after a loss
    goLive("100.64.0.1");
  }
  // A peer that is not live answers at once and makes no file.
  lose("100.64.0.1");
  answers.clear();
  fetch(item);
  EXPECT_EQ(answers, (std::vector<std::optional<fs::path>>{std::nullopt}));
  EXPECT_TRUE(strays().empty());
}

TEST_F(PeerFilesTest, ContentsAndThumbnailsComeFromALivePeerOnly) {
  std::vector<std::optional<tavrin::client::ShelfContent>> contents;
  links->fetch("id-1", "a", [&](auto content) { contents.push_back(content); });
  links->fetch("id-1", "nobody", [&](auto content) { contents.push_back(content); });
  EXPECT_EQ(contents, (std::vector<std::optional<tavrin::client::ShelfContent>>{std::nullopt}));
  timeline->runDue();
  say(latest("100.64.0.1"), ServerMessage::ShelfText{"id-1", "hello"});
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_EQ(contents[1], tavrin::client::ShelfContent::text("hello"));

  std::vector<std::optional<tavrin::Bytes>> thumbs;
  links->thumb("id-2", "nobody", [&](auto jpeg) { thumbs.push_back(jpeg); });
  links->thumb("id-2", "a", [&](auto jpeg) { thumbs.push_back(jpeg); });
  timeline->advance(15);
  EXPECT_EQ(thumbs, (std::vector<std::optional<tavrin::Bytes>>{std::nullopt, std::nullopt}));
}

}  // namespace peer_links_test
}  // namespace qel
