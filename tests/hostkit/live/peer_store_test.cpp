#include "hostkit/links/vault_peer_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "core/log.h"
#include "core/manual_queue.h"
#include "core/shelf_peer.h"
#include "hostkit/links/link_identity.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace peer_store_test {

namespace KeychainStatus = platform::KeychainStatus;

const std::string idA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string idB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string idC = "cccccccccccccccccccccccccccccccc";
const std::string passA = "Pass_for_A-000000000000000000000";
const std::string passB = "Pass_for_B-000000000000000000000";

// The real keychain file, whose reads a test can make fail for a while.
class ScriptedKeychain final : public platform::Keychain {
 public:
  explicit ScriptedKeychain(std::filesystem::path file) : file_(std::move(file)) {}
  platform::KeychainRead read(const std::string& service, const std::string& account,
                              bool synchronizable) const override {
    if (failReads) return {KeychainStatus::ioFailed, std::nullopt};
    return file_.read(service, account, synchronizable);
  }
  int update(const std::string& service, const std::string& account, const std::optional<std::vector<uint8_t>>& data,
             const std::optional<std::string>& label, bool synchronizable) override {
    ++writes;
    return file_.update(service, account, data, label, synchronizable);
  }
  int add(const platform::KeychainItem& item) override {
    ++writes;
    return file_.add(item);
  }
  int remove(const std::string& service, const std::string& account, bool synchronizable) override {
    return file_.remove(service, account, synchronizable);
  }
  int removeAll(const std::string& service, bool synchronizable) override {
    return file_.removeAll(service, synchronizable);
  }
  std::atomic<bool> failReads = false;
  std::atomic<int> writes = 0;

 private:
  platform::linux::FileKeychain file_;
};

class PeerStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<VaultPeerStore> open() {
    return std::make_shared<VaultPeerStore>(std::make_shared<KeychainPeerVault>(keychain), clock);
  }
  // Read past the script.
  std::optional<platform::KeychainItem> item() const {
    return platform::linux::FileKeychain(home.paths().keychainFile())
        .read(TokenStore::service, KeychainPeerVault::account, false)
        .item;
  }
  std::string stored() const {
    const auto found = item();
    return found ? std::string(found->data.begin(), found->data.end()) : std::string();
  }
  void store(const std::string& record) {
    keychain->remove(TokenStore::service, KeychainPeerVault::account, false);
    ASSERT_EQ(keychain->add({TokenStore::service, KeychainPeerVault::account, std::nullopt,
                             std::vector<uint8_t>(record.begin(), record.end())}),
              KeychainStatus::success);
  }
  static std::string peerJson(const std::string& id, const std::string& pass, const std::string& port = "5290") {
    return R"({"id":")" + id + R"(","name":"Studio","host":"100.64.0.9","port":)" + port + R"(,"theirPass":")" + pass +
           R"("})";
  }

  tavrin::test::TempHome home;
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  tavrin::ClockPtr clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<ScriptedKeychain> keychain = std::make_shared<ScriptedKeychain>(home.paths().keychainFile());
};

TEST_F(PeerStoreTest, NoItemStartsEmptyAndSilent) {
  tavrin::LogCapture log;
  auto peers = open();
  EXPECT_TRUE(peers->peers().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PeerStoreTest, RecordsAreReadPeerByPeer) {
  struct Case {
    const char* what;
    std::string record;
    std::vector<std::string> ids;  // empty with `unreadable`
    bool unreadable = false;
  };
  const std::string good = peerJson(idA, passA);
  const std::string last = peerJson(idC, passB);
  const std::vector<Case> cases = {
      {"upper-case id",
       R"({"version":1,"peers":[)" + good + "," + peerJson("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", passB) + "," + last +
           "]}",
       {idA, idC}},
      {"pass outside the alphabet",
       R"({"version":1,"peers":[)" + good + "," + peerJson(idB, "Pass+for+B/000000000000000000000") + "," + last + "]}",
       {idA, idC}},
      {"port of 70,000",
       R"({"version":1,"peers":[)" + good + "," + peerJson(idB, passB, "70000") + "," + last + "]}",
       {idA, idC}},
      {"negative port", R"({"version":1,"peers":[)" + good + "," + peerJson(idB, passB, "-1") + "]}", {idA}},
      {"port as text", R"({"version":1,"peers":[)" + peerJson(idB, passB, "\"80\"") + "," + good + "]}", {idA}},
      {"ourPass not a text",
       R"({"version":1,"peers":[)" + good + R"(,{"id":")" + idB + R"(","name":"n","host":"h","port":1,"theirPass":")" +
           passB + R"(","ourPass":7}]})",
       {idA}},
      {"ourPass null: kept with no pass of ours",
       R"({"version":1,"peers":[)" + good + R"(,{"id":")" + idB + R"(","name":"n","host":"h","port":1,"theirPass":")" +
           passB + R"(","ourPass":null}]})",
       {idA, idB}},
      {"peer not an object", R"({"version":1,"peers":[3,)" + good + "]}", {idA}},
      {"version 2", R"({"version":2,"peers":[)" + good + "]}", {idA}},
      {"extra keys", R"({"version":1,"more":true,"peers":[)" + good + "]}", {idA}},
      {"not JSON", "{\"version\":1,\"peers\":[", {}, true},
      {"no version", R"({"peers":[)" + good + "]}", {}, true},
      {"peers not an array", R"({"version":1,"peers":{}})", {}, true},
      {"an array", "[]", {}, true},
  };
  for (const auto& c : cases) {
    store(c.record);
    tavrin::LogCapture log;
    auto peers = open();
    std::vector<std::string> ids;
    for (const auto& peer : peers->peers()) ids.push_back(peer.id);
    EXPECT_EQ(ids, c.ids) << c.what;
    EXPECT_EQ(log.contains("peers unreadable, starting with none"), c.unreadable) << c.what;
    // Nothing is written back until the next change.
    EXPECT_EQ(stored(), c.record) << c.what;
  }
}

TEST_F(PeerStoreTest, ChangesSurviveARestartAndTheLastRemovalDeletesTheItem) {
  {
    auto peers = open();
    peers->add(idA, "Studio", "100.64.0.9", 5290, passA);
    peers->add(idB, "Attic", "attic.example.ts.net", 0, passB);
  }
  auto item = this->item();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->label, std::string(KeychainPeerVault::label));
  auto peers = open();
  ASSERT_EQ(peers->peers().size(), 2u);
  EXPECT_EQ(peers->peers()[1], (LinkPeer{idB, "Attic", "attic.example.ts.net", 0, passB, ""}));

  tavrin::LogCapture log;
  EXPECT_TRUE(peers->remove(idA));
  EXPECT_TRUE(peers->remove(idB));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"peer removed (1 left)", "peer removed (0 left)"}));
  EXPECT_FALSE(this->item());
  // The file holds no trace of a pass once the item is gone.
  std::ifstream file(home.paths().keychainFile());
  std::stringstream contents;
  contents << file.rdbuf();
  EXPECT_EQ(contents.str().find(passA), std::string::npos);

  peers->add(idC, "Den", "100.64.0.3", 5290, passA);
  ASSERT_TRUE(this->item());
  EXPECT_EQ(this->item()->label, std::string(KeychainPeerVault::label));
  EXPECT_EQ(open()->peers().size(), 1u);
}

TEST_F(PeerStoreTest, AFailedReadKeepsTheStoredRecordUntilItCanBeReadAgain) {
  const std::string record = R"({"version":1,"peers":[)" + peerJson(idA, passA) + "]}";
  store(record);
  keychain->failReads = true;
  tavrin::LogCapture log;
  auto peers = open();
  EXPECT_TRUE(peers->peers().empty());
  EXPECT_TRUE(log.contains("keychain read (peers) failed: -36"));
  peers->add(idB, "Attic", "100.64.0.2", 5290, passB);
  EXPECT_TRUE(log.contains("peers not saved"));
  EXPECT_EQ(stored(), record);
  // Once the record reads again, it comes back with the change made meanwhile.
  keychain->failReads = false;
  peers->add(idC, "Den", "100.64.0.3", 5290, passB);
  std::vector<std::string> ids;
  for (const auto& peer : open()->peers()) ids.push_back(peer.id);
  EXPECT_EQ(ids, (std::vector<std::string>{idA, idB, idC}));
}

TEST_F(PeerStoreTest, PendingPassesLiveSixHundredSeconds) {
  auto peers = open();
  int notices = 0;
  peers->addObserver([&] { ++notices; });
  const auto first = peers->issuePass(idA, "Studio");
  const auto second = peers->issuePass(idA, "Studio");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(notices, 2);
  EXPECT_FALSE(peers->peerID(*first));
  EXPECT_EQ(peers->peerID(*second), idA);
  // Pending passes live in memory only.
  EXPECT_FALSE(item());
  timeline->advance(VaultPeerStore::pendingLife);
  EXPECT_EQ(peers->peerID(*second), idA);
  timeline->advance(0.001);
  EXPECT_FALSE(peers->peerID(*second));
  EXPECT_FALSE(peers->peerID(second->substr(1)));
  EXPECT_FALSE(peers->peerID(""));
}

TEST_F(PeerStoreTest, AddBindsALivePendingPassAndALaterAddKeepsIt) {
  auto peers = open();
  const auto pass = peers->issuePass(idA, "Studio");
  ASSERT_TRUE(pass);
  peers->add(idA, "Studio", "100.64.0.9", 5290, passA);
  EXPECT_EQ(peers->peer(idA)->ourPass, *pass);
  EXPECT_EQ(peers->peerID(*pass), idA);
  peers->add(idA, "Studio 2", "studio.example.ts.net", 5291, passB);
  EXPECT_EQ(peers->peer(idA), (LinkPeer{idA, "Studio 2", "studio.example.ts.net", 5291, passB, *pass}));
  EXPECT_EQ(open()->peer(idA), peers->peer(idA));
  // An expired pending pass is not bound.
  const auto late = peers->issuePass(idB, "Attic");
  timeline->advance(VaultPeerStore::pendingLife + 1);
  peers->add(idB, "Attic", "100.64.0.2", 5290, passB);
  EXPECT_EQ(peers->peer(idB)->ourPass, "");
  EXPECT_FALSE(peers->peerID(*late));
}

// A device may send the same peer without end: only a change is written,
// logged and told.
TEST_F(PeerStoreTest, TheSamePeerAgainChangesNothing) {
  auto peers = open();
  peers->add(idA, "Studio", "100.64.0.9", 5290, passA);
  const int written = keychain->writes;
  int notices = 0;
  peers->addObserver([&] { ++notices; });
  tavrin::LogCapture log;
  for (int i = 0; i < 1000; ++i) peers->add(idA, "Studio", "100.64.0.9", 5290, passA);
  EXPECT_EQ(keychain->writes, written);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(notices, 0);
  peers->add(idA, "Studio", "100.64.0.9", 5291, passA);
  EXPECT_EQ(keychain->writes, written + 1);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(open()->peer(idA)->port, 5291);
}

TEST_F(PeerStoreTest, ANewPassForAStoredPeerIsSavedAtOnceAndTheOldOneRefused) {
  auto peers = open();
  peers->add(idA, "Studio", "100.64.0.9", 5290, passA);
  const auto old = peers->issuePass(idA, "Studio");
  const auto fresh = peers->issuePass(idA, "Studio");
  ASSERT_TRUE(old && fresh);
  EXPECT_FALSE(peers->peerID(*old));
  EXPECT_EQ(peers->peerID(*fresh), idA);
  EXPECT_EQ(open()->peer(idA)->ourPass, *fresh);
}

TEST_F(PeerStoreTest, RemovingWhatIsNotThereSaysSo) {
  auto peers = open();
  int notices = 0;
  peers->addObserver([&] { ++notices; });
  tavrin::LogCapture log;
  EXPECT_FALSE(peers->remove(idA));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(notices, 0);

  const auto pass = peers->issuePass(idB, "Attic");
  notices = 0;
  EXPECT_TRUE(peers->remove(idB));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"peer removed (0 left)"});
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(peers->peerID(*pass));
  EXPECT_FALSE(std::filesystem::exists(home.paths().keychainFile()));
}

TEST_F(PeerStoreTest, ObserversRunOutsideTheLockAndMayCallBack) {
  auto peers = open();
  std::vector<size_t> seen;
  peers->addObserver([&] { seen.push_back(peers->peers().size()); });
  peers->add(idA, "Studio", "100.64.0.9", 5290, passA);
  peers->issuePass(idA, "Studio");
  EXPECT_EQ(seen, (std::vector<size_t>{1, 1}));
}

// --- Link identity ---

class LinkIdentityTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return LinkIdentity::defaultFile(home.paths()); }
  void write(const std::string& text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  std::string contents() const {
    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  tavrin::test::TempHome home;
};

TEST_F(LinkIdentityTest, ANewIdentityIsKeptPrivately) {
  const auto id = LinkIdentity::load(file());
  ASSERT_TRUE(id);
  EXPECT_TRUE(tavrin::ShelfPeer::isID(*id));
  EXPECT_EQ(contents(), *id);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(LinkIdentity::load(file()), id);
  EXPECT_NE(LinkIdentity::make(), id);
}

TEST_F(LinkIdentityTest, WhatTheFileHoldsDecides) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool kept;
  };
  for (const auto& c : std::vector<Case>{{id + "\n", true},
                                         {" " + id + "\r\n", true},
                                         {"0123456789ABCDEF0123456789ABCDEF", false},
                                         {id.substr(1), false},
                                         {id + "0", false},
                                         {"\xff" + id, false},
                                         {"", false}}) {
    write(c.text);
    tavrin::LogCapture log;
    const auto loaded = LinkIdentity::load(file());
    ASSERT_TRUE(loaded);
    if (c.kept) {
      EXPECT_EQ(*loaded, id) << c.text;
      EXPECT_EQ(contents(), c.text) << "left as it is";
      EXPECT_EQ(log.count("link id: "), 0u) << c.text;
    } else {
      EXPECT_TRUE(tavrin::ShelfPeer::isID(*loaded)) << c.text;
      EXPECT_NE(*loaded, id);
      EXPECT_EQ(contents(), *loaded) << "replaced";
      // A replaced identity is told once; the new one is read silently.
      EXPECT_EQ(log.count("link id: the file held no identifier; a new identity replaces it"), 1u) << c.text;
      EXPECT_EQ(LinkIdentity::load(file()), loaded);
      EXPECT_EQ(log.count("link id: "), 1u) << c.text;
    }
  }
  // A file that is not there yet is made without a word.
  std::filesystem::remove(file());
  tavrin::LogCapture log;
  ASSERT_TRUE(LinkIdentity::load(file()));
  EXPECT_EQ(log.count("link id: "), 0u);
}

TEST_F(LinkIdentityTest, AFolderThatCannotBeWrittenStillGivesAnIdentityForTheRun) {
  // A file where the folder should be: nothing can be made below it.
  std::filesystem::create_directories(home.paths().dataHome);
  std::ofstream(home.paths().appSupport()) << "in the way";
  tavrin::LogCapture log;
  const auto id = LinkIdentity::load(file());
  ASSERT_TRUE(id);
  EXPECT_TRUE(tavrin::ShelfPeer::isID(*id));
  EXPECT_TRUE(log.contains("link id not saved: "));
  EXPECT_NE(LinkIdentity::load(file()), id);
}

}  // namespace peer_store_test
}  // namespace qel
