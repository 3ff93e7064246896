// The shelf on shelf connections: the real shelf store in a temporary home,
// the session server on manual queues with in-memory connections, and the
// recording peer store and wake sender.
#include "hostkit/links/shelf_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "core/clip_image.h"
#include "core/connection_target.h"
#include "core/file_chunk.h"
#include "core/log.h"
#include "core/text.h"
#include "hostkit/shelf/clipboard_exchange.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/vips_image_codec.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/session_harness.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"

namespace qel {
namespace shelf_service_test {

namespace fs = std::filesystem;
using tavrin::ClientMessage;
using tavrin::FileChunk;
using tavrin::ServerMessage;
using tavrin::ShelfItem;
using Client = tavrin::test::SessionHarness::Client;
using Opcode = platform::WebSocketOpcode;

constexpr const char* ownID = "0123456789abcdef0123456789abcdef";
constexpr const char* peerA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr const char* peerB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
constexpr const char* theirPass = "THEIRpassTHEIRpassTHEIRpass01234";

class ShelfServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.root() / "Downloads");
    fs::create_directories(home.root() / "tmp");
    auto storeQueue = tavrin::ManualQueue::make("shelf", storeTimeline);
    store = std::make_shared<ShelfStore>(ShelfStore::Setup{home.paths().shelfFolder(),
                                                           home.root() / "Downloads",
                                                           home.root() / "tmp",
                                                           {},
                                                           std::make_shared<tavrin::ManualClock>(storeTimeline),
                                                           storeQueue,
                                                           storeQueue,
                                                           storeQueue,
                                                           platform::linux::VipsImageCodec::make()});
    harness = std::make_unique<tavrin::test::SessionHarness>();
    auto queue = [this](const char* label) { return tavrin::ManualQueue::make(label, harness->timeline); };
    // Storing files and reading pictures run on a line of their own, which a
    // test may hold to see what waits for it.
    service = ShelfService::make({.server = harness->server,
                                  .thumbQueue = queue(ShelfService::thumbQueueLabel),
                                  .fileQueue = tavrin::ManualQueue::make(ShelfService::fileQueueLabel, slowTimeline),
                                  .pictureQueue = tavrin::ManualQueue::make("shelf.picture", slowTimeline),
                                  .wakeQueue = queue("tavrin.wake"),
                                  .freeBytes = [this] { return freeBytes; },
                                  .shelf = store->parts(),
                                  .peerStore = peers,
                                  .linkID = ownID,
                                  .hostName = [] { return std::string("Studio"); },
                                  .onPeerAsk =
                                      [this](const std::string&, const std::string&, std::function<void(bool)> given) {
                                        ++shareAsked;
                                        shareAnswer = std::move(given);
                                      },
                                  .wake = wake,
                                  .wakeAllowed = [this] { return wakeAllowed.load(); }});
    harness->admitShelves(peers, tavrin::weakly(service, &ShelfService::admit));
  }
  void TearDown() override { harness->stop(); }

  void run() {
    harness->timeline->runDue();
    if (holdSlow) return;
    slowTimeline->runDue();
    harness->timeline->runDue();
  }

  // A shelf connection from `from` that said shelfHello with `token`.
  Client connect(const std::string& token, const std::string& from = "100.64.0.2") {
    auto client = harness->network->connect("100.64.0.1", from);
    client->start(harness->queue, {});
    run();
    harness->say(client, ClientMessage::ShelfHello{token});
    return client;
  }
  // A Veru known to the peer store, with the pass it was given.
  std::string knownPeer(const std::string& id, const std::string& name = "Other") {
    peers->add(id, name, "100.64.0.9", 5290, theirPass);
    run();
    return *peers->issuePass(id, name);
  }
  void say(const Client& client, const ClientMessage& message) {
    harness->say(client, message);
    run();
  }
  void send(const Client& client, const tavrin::Bytes& bytes) {
    client->send(bytes, Opcode::binary);
    run();
  }

  // What the client received since the last look.
  std::vector<platform::fake::WebSocketConnection::Message> fresh(const Client& client) {
    auto& seen = seen_[client];
    const auto& all = client->received();
    std::vector<platform::fake::WebSocketConnection::Message> out(all.begin() + long(seen), all.end());
    seen = all.size();
    return out;
  }
  // The case names of the fresh text messages ("binary" for a binary one).
  std::vector<std::string> names(const Client& client) {
    std::vector<std::string> out;
    for (const auto& message : fresh(client)) out.push_back(caseOf(message));
    return out;
  }
  static std::string caseOf(const platform::fake::WebSocketConnection::Message& message) {
    if (message.opcode == Opcode::binary) return "binary";
    auto decoded = ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
    return decoded ? std::string(decoded->caseName()) : "undecodable";
  }
  static ServerMessage decode(const platform::fake::WebSocketConnection::Message& message) {
    return *ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
  }
  // The server's end of the newest shelf connection.
  std::shared_ptr<platform::fake::WebSocketConnection> serverEnd() {
    std::shared_ptr<Peer> newest;
    harness->onServer([&] {
      for (const auto& peer : harness->server->shelfConnections())
        if (!newest || peer->lastHeard >= newest->lastHeard) newest = peer;
    });
    return std::dynamic_pointer_cast<platform::fake::WebSocketConnection>(newest->connection());
  }
  std::vector<std::string> partFiles() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(store->ledger()->folder()))
      if (entry.path().extension() == ".part") found.push_back(entry.path().filename());
    return found;
  }
  ShelfItem putFile(const std::string& name, const std::string& bytes) {
    const auto source = home.root() / name;
    tavrin::test::writeText(source, bytes);
    return *store->intake()->putFile(source, name, "Pixel", "phone", true);
  }

  // A device that reads nothing yet and fetched a file of `content`, then a
  // small one; the server's end of its connection.
  std::pair<Client, std::shared_ptr<platform::fake::WebSocketConnection>> twoFetches(const std::string& content) {
    const auto item = putFile("big.bin", content);
    const auto next = putFile("next.bin", "next file");
    auto device = connect(tavrin::test::SessionHarness::token);
    fresh(device);
    auto end = serverEnd();
    end->holdSends(true);
    say(device, ClientMessage::ShelfFetch{item.id});
    say(device, ClientMessage::ShelfFetch{next.id});
    return {device, end};
  }

  tavrin::LogCapture log;
  tavrin::test::TempHome home;
  std::shared_ptr<tavrin::ManualTimeline> storeTimeline = tavrin::ManualTimeline::make();
  std::shared_ptr<ShelfStore> store;
  std::shared_ptr<tavrin::test::RecordingPeerStore> peers = std::make_shared<tavrin::test::RecordingPeerStore>();
  std::shared_ptr<tavrin::test::RecordingWake> wake = std::make_shared<tavrin::test::RecordingWake>();
  std::optional<int64_t> freeBytes;
  std::shared_ptr<tavrin::ManualTimeline> slowTimeline = tavrin::ManualTimeline::make();
  bool holdSlow = false;
  std::atomic<bool> wakeAllowed = false;
  // The share question as the application hears it, and its answer.
  int shareAsked = 0;
  std::function<void(bool)> shareAnswer;
  std::unique_ptr<tavrin::test::SessionHarness> harness;
  std::shared_ptr<ShelfService> service;

 private:
  std::map<Client, size_t> seen_;
};

using Names = std::vector<std::string>;

// --- Activation, the two kinds of connection and the mends on secrets ---

TEST_F(ShelfServiceTest, TheDeviceGetsTheListThenPeersAnotherVeruOnlyTheListWithoutSecrets) {
  const auto link = store->intake()->putConnection(
      tavrin::ConnectionTarget{"100.64.0.1", 5290, tavrin::test::SessionHarness::token}.shareString(), "Studio",
      "Studio", "mac");
  const auto secret = store->intake()->putText("hunter2", "Studio", "mac", true);
  ASSERT_TRUE(link && secret);
  const auto pass = knownPeer(peerA);

  auto device = connect(tavrin::test::SessionHarness::token);
  auto messages = fresh(device);
  ASSERT_EQ(messages.size(), 2u);
  const auto list = decode(messages[0]);
  ASSERT_TRUE(list.as<ServerMessage::Shelf>());
  EXPECT_EQ(list.as<ServerMessage::Shelf>()->name, "Studio");
  EXPECT_EQ(list.as<ServerMessage::Shelf>()->link, ownID);
  EXPECT_EQ(list.as<ServerMessage::Shelf>()->items.size(), 2u);
  EXPECT_EQ(caseOf(messages[1]), "shelfPeers");
  EXPECT_TRUE(log.contains("shelf connected: 100.64.0.2 (1 open)"));

  auto other = connect(pass, "100.64.0.3");
  messages = fresh(other);
  ASSERT_EQ(messages.size(), 1u);
  const auto theirList = decode(messages[0]);
  const auto* theirs = theirList.as<ServerMessage::Shelf>();
  ASSERT_TRUE(theirs);
  // Neither the pairing link nor the secret, not even its print.
  EXPECT_TRUE(theirs->items.empty());
  EXPECT_TRUE(log.contains("shelf connected: 100.64.0.3 (another Veru) (2 open)"));
  // Nor in the lists that follow a change.
  ASSERT_TRUE(store->intake()->putText("open", "Studio", "mac"));
  ASSERT_TRUE(store->intake()->putText("s3cret", "Studio", "mac", true));
  run();
  messages = fresh(other);
  ASSERT_EQ(messages.size(), 2u);
  const auto changed = decode(messages[1]);
  ASSERT_TRUE(changed.as<ServerMessage::Shelf>());
  ASSERT_EQ(changed.as<ServerMessage::Shelf>()->items.size(), 1u);
  EXPECT_EQ(changed.as<ServerMessage::Shelf>()->items[0].preview, "open");
  fresh(device);

  // Secrets never leave for another host; the device still gets them.
  for (const auto& id : {secret->id, link->id}) {
    say(other, ClientMessage::ShelfFetch{id});
    EXPECT_EQ(names(other), Names{"shelfMissing"});
  }
  say(device, ClientMessage::ShelfFetch{secret->id});
  EXPECT_EQ(names(device), Names{"shelfText"});

  // Another Veru only reads.
  say(other, ClientMessage::ShelfPutText{"from afar", "Other"});
  EXPECT_EQ(names(other), Names{});
  EXPECT_EQ(store->ledger()->items().size(), 4u);

  // A wrong token or pass is refused.
  auto stranger = connect("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "100.64.0.4");
  EXPECT_EQ(names(stranger), Names{});
}

TEST_F(ShelfServiceTest, ALinkWithATokenPutByTheDeviceNeverReachesAnotherVeru) {
  const auto link =
      tavrin::ConnectionTarget{"100.64.0.1", 5290, tavrin::test::SessionHarness::token}.shareString() + "&n=Studio";
  auto device = connect(tavrin::test::SessionHarness::token);
  auto other = connect(knownPeer(peerA), "100.64.0.3");
  fresh(device), fresh(other);

  say(device, ClientMessage::ShelfPutText{"  " + link + "\n", "Pixel"});
  const auto items = store->ledger()->items();
  ASSERT_EQ(items.size(), 1u);
  // Kept as a pairing link: in memory, secret, expiring, no preview.
  EXPECT_EQ(items[0].connection, "Studio");
  EXPECT_TRUE(items[0].expires);
  EXPECT_TRUE(items[0].preview.empty());
  EXPECT_EQ(store->ledger()->text(items[0].id), link);
  EXPECT_EQ(tavrin::test::readText(store->ledger()->folder() / ShelfFolder::indexName).find(link), std::string::npos);

  // The other host's list leaves it out, and a fetch of its id finds nothing.
  auto messages = fresh(other);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(decode(messages[0]).as<ServerMessage::Shelf>()->items.empty());
  say(other, ClientMessage::ShelfFetch{items[0].id});
  EXPECT_EQ(names(other), Names{"shelfMissing"});
  // The device itself still has it.
  fresh(device);
  say(device, ClientMessage::ShelfFetch{items[0].id});
  EXPECT_EQ(names(device), Names{"shelfText"});

  // A flood of links holds only the newest few.
  for (int i = 0; i < 40; ++i) say(device, ClientMessage::ShelfPutText{link + "&os=" + std::to_string(i), "Pixel"});
  EXPECT_EQ(store->ledger()->count(), ShelfIntake::maxHeldLinks);
}

TEST_F(ShelfServiceTest, AnotherVeruMayEndOnlyItsOwnSharingAndIsClosedThen) {
  knownPeer(peerB, "Third");
  auto other = connect(knownPeer(peerA));
  fresh(other);
  say(other, ClientMessage::ShelfPeerRemove{peerB});
  EXPECT_TRUE(peers->removedIDs.empty());
  EXPECT_FALSE(other->ended());

  say(other, ClientMessage::ShelfPeerRemove{peerA});
  EXPECT_EQ(peers->removedIDs, std::vector<std::string>{peerA});
  EXPECT_TRUE(log.contains("peer stopped sharing"));
  EXPECT_TRUE(log.contains("another Veru's shelf connection closed: its pass no longer opens the shelf"));
  EXPECT_TRUE(other->ended());
  EXPECT_EQ(harness->server->shelfCount(), 0u);
}

// --- Requests that change the shelf or answer with it ---

TEST_F(ShelfServiceTest, ASaveAskedAgainCopiesNothingWhileItsCopyIsThere) {
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  const auto item = putFile("report.pdf", "%PDF report");
  const auto downloads = home.root() / "Downloads";
  auto copies = [&] {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(downloads)) ++count;
    return count;
  };
  for (int i = 0; i < 1000; ++i) say(device, ClientMessage::ShelfSave{item.id});
  run();
  EXPECT_EQ(copies(), 1u);
  EXPECT_EQ(log.count("shelf: file saved to the save folder"), 1u);
  EXPECT_LE(log.count("shelf: save to the save folder for the phone"), 11u);
  // Once the copy is gone, the next request makes one again.
  fs::remove(downloads / "report.pdf");
  harness->advance(2);
  say(device, ClientMessage::ShelfSave{item.id});
  run();
  EXPECT_TRUE(fs::exists(downloads / "report.pdf"));
  EXPECT_EQ(copies(), 1u);
}

TEST_F(ShelfServiceTest, ChangesReachEveryConnectionOnceRefusalsAnswerWithTheList) {
  auto device = connect(tavrin::test::SessionHarness::token);
  auto second = connect(tavrin::test::SessionHarness::token, "100.64.0.3");
  fresh(device), fresh(second);

  say(device, ClientMessage::ShelfPutText{"hello shelf", "Pixel"});
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_EQ(names(second), Names{"shelf"});
  const auto id = store->ledger()->items().at(0).id;

  // Refused: a pin of an unknown id, a removal of nothing, a save of a text.
  for (const auto& message : std::vector<ClientMessage>{ClientMessage::ShelfPin{tavrin::test::shelfID(99), true},
                                                        ClientMessage::ShelfRemove{tavrin::test::shelfID(99)},
                                                        ClientMessage::ShelfSave{id}}) {
    say(device, message);
    EXPECT_EQ(names(device), Names{"shelf"}) << message.caseName();
    EXPECT_EQ(names(second), Names{}) << message.caseName();
  }
  say(device, ClientMessage::ShelfFetch{tavrin::test::shelfID(99)});
  auto missing = fresh(device);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(decode(missing[0]), ServerMessage(ServerMessage::ShelfMissing{tavrin::test::shelfID(99)}));

  std::vector<std::string> copied;
  service->setOnShelfCopy([&](const std::string& copy) { copied.push_back(copy); });
  say(device, ClientMessage::ShelfCopy{id});
  EXPECT_EQ(copied, std::vector<std::string>{id});
}

TEST_F(ShelfServiceTest, ATextAPictureAndAnEmptyFileCanBeFetched) {
  const auto png =
      tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 300, .height = 200, .noise = true});
  const auto picture = store->intake()->putImage(png, "Pixel", "phone");
  const auto text = store->intake()->putText("some text", "Pixel", "phone");
  const auto empty = putFile("empty.txt", "");
  ASSERT_TRUE(picture && text);
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);

  say(device, ClientMessage::ShelfFetch{text->id});
  auto messages = fresh(device);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(decode(messages[0]), ServerMessage(ServerMessage::ShelfText{text->id, "some text"}));

  say(device, ClientMessage::ShelfFetch{picture->id});
  messages = fresh(device);
  ASSERT_GE(messages.size(), 2u);
  const auto announcement = decode(messages[0]);
  const auto* announced = announcement.as<ServerMessage::ShelfImage>();
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->transfer, 1u);
  tavrin::ClipAssembler assembler;
  std::optional<tavrin::ClipPicture> whole;
  for (size_t i = 1; i < messages.size(); ++i) whole = assembler.add(*tavrin::ClipChunk::decode(messages[i].data));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->data, store->ledger()->image(picture->id)->data);

  say(device, ClientMessage::ShelfFetch{empty.id});
  messages = fresh(device);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(decode(messages[0]), ServerMessage(ServerMessage::ShelfFile{empty.id, 2, 0, "empty.txt"}));
  const auto piece = FileChunk::decode(messages[1].data);
  ASSERT_TRUE(piece);
  EXPECT_EQ(piece->count, 1u);
  EXPECT_TRUE(piece->payload.empty());

  say(device, ClientMessage::ShelfThumb{picture->id});
  messages = fresh(device);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(decode(messages[0]).as<ServerMessage::ShelfThumb>());
}

TEST_F(ShelfServiceTest, ClipboardPicturesAndShelfFetchesShareOneTransferCounter) {
  const auto png = tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 64, .height = 64});
  const auto picture = store->intake()->putImage(png, "Pixel", "phone");
  ASSERT_TRUE(picture);
  auto exchange = ClipboardExchange::make(harness->session);
  auto main = harness->device();
  say(main, ClientMessage::ClipboardSharing{true});
  say(main, ClientMessage::ClipboardImages{true});
  auto shelf = connect(tavrin::test::SessionHarness::token);
  fresh(main);
  fresh(shelf);
  auto offer = [&] {
    exchange->sendClipboardImage(tavrin::Bytes(40000, 'c'), tavrin::ClipImageFormat::jpeg);
    run();
  };

  offer();
  say(shelf, ClientMessage::ShelfFetch{picture->id});
  offer();
  harness->advance(1);
  std::vector<uint32_t> clipboard;
  for (const auto& message : fresh(main)) clipboard.push_back(tavrin::ClipChunk::decode(message.data)->transfer);
  // The second picture replaced the rest of the first.
  EXPECT_EQ(clipboard, (std::vector<uint32_t>{1, 3, 3}));
  const auto fetched = fresh(shelf);
  ASSERT_GE(fetched.size(), 2u);
  EXPECT_EQ(decode(fetched[0]).as<ServerMessage::ShelfImage>()->transfer, 2u);
}

// A device's push registration goes to the file-notice sender; without
// one it is logged, not dropped unseen.
TEST_F(ShelfServiceTest, APushRegistrationGoesToTheSenderOrIsLogged) {
  auto device = connect(tavrin::test::SessionHarness::token);
  const std::string token(64, 'a');
  const std::string key = tavrin::base64::encode(tavrin::Bytes(32, 7));
  say(device, ClientMessage::ShelfNotify{token, key, true, true, "com.example.link"});
  EXPECT_TRUE(log.contains("shelf: push registration not kept (no file-notice sender)"));

  std::vector<std::string> registered;
  service->setFileNotice(
      [&](std::string token, std::string key, bool sandbox, bool on, std::optional<std::string> topic) {
        registered.push_back(token + " " + key + (sandbox ? " sandbox" : "") + (on ? " on " : " off ") +
                             topic.value_or("-"));
      });
  say(device, ClientMessage::ShelfNotify{token, key, false, false, std::nullopt});
  EXPECT_EQ(registered, std::vector<std::string>{token + " " + key + " off -"});
}

// --- Files from the device ---

tavrin::Bytes piece(uint32_t transfer, uint32_t index, uint32_t count, size_t bytes, uint8_t fill = 'x') {
  return FileChunk{transfer, index, count, tavrin::Bytes(bytes, fill)}.encoded();
}

TEST_F(ShelfServiceTest, AnUploadIsKeptWithItsBytesAndSavedWhenAsked) {
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  std::vector<std::pair<ShelfItem, std::optional<fs::path>>> arrivals;
  service->setOnShelfArrival([&](const ShelfItem& item, std::optional<fs::path> saved) {
    EXPECT_TRUE(harness->main->isCurrent());
    arrivals.emplace_back(item, saved);
  });
  constexpr int64_t size = 1'000'000;
  say(device, ClientMessage::ShelfPutFile{7, "Pixel", "big.bin", size, true});
  EXPECT_TRUE(log.contains("shelf: file coming, 976KB"));
  const uint32_t count = FileChunk::countFor(size);
  std::string sent;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t bytes = std::min<int64_t>(FileChunk::payloadBytes, size - int64_t(i) * FileChunk::payloadBytes);
    const auto fill = uint8_t('a' + i % 26);
    sent.append(bytes, char(fill));
    send(device, piece(7, i, count, bytes, fill));
  }
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].first.name, "big.bin");
  EXPECT_EQ(tavrin::test::readText(*store->ledger()->file(arrivals[0].first.id)), sent);
  ASSERT_TRUE(arrivals[0].second);
  EXPECT_EQ(tavrin::test::readText(*arrivals[0].second), sent);
  // The store's change notices: the new item, then its saved mark.
  EXPECT_EQ(names(device), (Names{"shelf", "shelf"}));
  EXPECT_TRUE(partFiles().empty());
}

// The shelf's index cannot be read when the store opens (here a link that
// leads to itself, which no user reads, root neither): its real index lies
// beside it, listing one item.
class ShelfServiceUnreadableIndexTest : public ShelfServiceTest {
 protected:
  void SetUp() override {
    const auto folder = home.paths().shelfFolder();
    // An hour old by the store's clock.
    tavrin::test::seedShelf(folder, {tavrin::test::shelfItem(1, 1'800'000'000 - 3600)});
    fs::rename(folder / "index.json", home.root() / "index.json");
    fs::create_symlink("index.json", folder / "index.json");
    ShelfServiceTest::SetUp();
  }
  // What the device was last told the shelf holds.
  std::vector<std::string> listed(const Client& device) {
    std::vector<std::string> ids;
    for (const auto& message : fresh(device)) {
      if (caseOf(message) != "shelf") continue;
      ids.clear();
      const auto shelf = decode(message);
      for (const auto& item : shelf.as<ServerMessage::Shelf>()->items) ids.push_back(item.id);
    }
    return ids;
  }
};

TEST_F(ShelfServiceUnreadableIndexTest, AnUploadWhileTheIndexCannotBeReadIsRefusedNeverKeptAndLost) {
  EXPECT_TRUE(log.contains("shelf: index cannot be read (Too many levels of symbolic links)"));
  auto device = connect(tavrin::test::SessionHarness::token);
  EXPECT_EQ(listed(device), std::vector<std::string>{});

  // Each kind is answered with the list without it, and nothing of it stays.
  say(device, ClientMessage::ShelfPutText{"a text", "Pixel"});
  EXPECT_EQ(names(device), Names{"shelf"});
  say(device, ClientMessage::ShelfPutFile{3, "Pixel", "notes.txt", 5, false});
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_TRUE(partFiles().empty());
  const auto picture = tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 64, .height = 48});
  say(device, ClientMessage::ShelfPutImage{9, "Pixel", false});
  for (const auto& piece : tavrin::ClipImage::chunks(picture, tavrin::ClipImageFormat::png, 9))
    send(device, piece.encoded());
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_TRUE(log.contains("shelf: text from phone refused: the index cannot be read"));
  EXPECT_TRUE(log.contains("shelf: file refused, the index cannot be read"));
  EXPECT_TRUE(log.contains("shelf: picture from phone refused: the index cannot be read"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(store->ledger()->folder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{tavrin::test::shelfID(1) + ".txt", "index.json"}));

  // Once it reads again, an upload is kept and listed with what it held,
  // and the next start finds both.
  fs::rename(home.root() / "index.json", store->ledger()->folder() / "index.json");
  say(device, ClientMessage::ShelfPutText{"a text", "Pixel"});
  const auto ids = listed(device);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], tavrin::test::shelfID(1));
  auto reopened = std::make_shared<ShelfStore>(ShelfStore::Setup{store->ledger()->folder(),
                                                                 home.root() / "Downloads",
                                                                 home.root() / "tmp",
                                                                 {},
                                                                 std::make_shared<tavrin::ManualClock>(storeTimeline),
                                                                 tavrin::ManualQueue::make("other", storeTimeline),
                                                                 tavrin::ManualQueue::make("other", storeTimeline),
                                                                 tavrin::ManualQueue::make("other", storeTimeline),
                                                                 nullptr});
  EXPECT_EQ(reopened->ledger()->items().size(), 2u);
  EXPECT_EQ(reopened->ledger()->text(ids[0]), "a text");
}

TEST_F(ShelfServiceTest, InconsistentPiecesEndTheFileWithTheListAndLeaveNoPart) {
  struct Case {
    const char* what;
    int64_t bytes;
    std::vector<tavrin::Bytes> pieces;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"count too small", 100000, {piece(3, 0, 1, 61440)}, "pieces out of order or too long"},
      {"skipped index", 200000, {piece(3, 0, 4, 61440), piece(3, 2, 4, 61440)}, "pieces out of order or too long"},
      {"short last piece", 100000, {piece(3, 0, 2, 61440), piece(3, 1, 2, 100)}, "size does not match"},
      {"too long", 100, {piece(3, 0, 1, 101)}, "pieces out of order or too long"},
  };
  auto device = connect(tavrin::test::SessionHarness::token);
  for (const auto& c : cases) {
    fresh(device);
    log.clear();
    say(device, ClientMessage::ShelfPutFile{3, "Pixel", "a.bin", c.bytes, false});
    EXPECT_EQ(partFiles().size(), 1u) << c.what;
    // Another transfer's piece is ignored.
    send(device, piece(4, 0, 4, 61440));
    for (const auto& bytes : c.pieces) send(device, bytes);
    EXPECT_TRUE(log.contains(std::string("shelf: file stopped, ") + c.reason)) << c.what;
    EXPECT_EQ(names(device), Names{"shelf"}) << c.what;
    EXPECT_TRUE(partFiles().empty()) << c.what;
  }
  EXPECT_TRUE(store->ledger()->items().empty());
}

TEST_F(ShelfServiceTest, NoPartIsLeftForAFileNotKeptNorWhenTheConnectionCloses) {
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  // A name validation refuses gets its own line and the list.
  say(device, ClientMessage::ShelfPutFile{1, "Pixel", "../escape", 10, false});
  EXPECT_TRUE(log.contains("shelf: file refused (name or size)"));
  EXPECT_EQ(names(device), Names{"shelf"});
  // So does a name that would show as another ("evilexe.jpg").
  say(device, ClientMessage::ShelfPutFile{1, "Pixel", "evil\u202Egpj.exe", 10, false});
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_TRUE(partFiles().empty());

  // The store keeps no item when the temporary file is no longer a regular
  // file by the time it is handed over (here a folder took its place).
  say(device, ClientMessage::ShelfPutFile{2, "Pixel", "gone.bin", 5, false});
  ASSERT_EQ(partFiles().size(), 1u);
  const auto part = store->ledger()->folder() / partFiles()[0];
  fs::remove(part);
  fs::create_directory(part);
  send(device, piece(2, 0, 1, 5));
  EXPECT_TRUE(log.contains("shelf: file from phone not kept"));
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_TRUE(partFiles().empty());

  say(device, ClientMessage::ShelfPutFile{5, "Pixel", "half.bin", 200000, false});
  send(device, piece(5, 0, 4, 61440));
  EXPECT_EQ(partFiles().size(), 1u);
  device->sendCloseFrame(1000);
  run();
  EXPECT_TRUE(partFiles().empty());
}

TEST_F(ShelfServiceTest, FreeSpaceKeepsTheMarginAndCountsUploadsUnderWay) {
  constexpr int64_t gib = 1LL << 30;
  constexpr int64_t mib = 1LL << 20;
  auto device = connect(tavrin::test::SessionHarness::token);
  auto second = connect(tavrin::test::SessionHarness::token, "100.64.0.3");
  fresh(device), fresh(second);

  freeBytes = gib + 199 * mib;
  say(device, ClientMessage::ShelfPutFile{1, "Pixel", "big.bin", gib, false});
  EXPECT_TRUE(log.contains("shelf: file refused, 1048576KB and 1252352KB free"));
  EXPECT_EQ(names(device), Names{"shelf"});

  freeBytes = gib + 200 * mib;
  say(device, ClientMessage::ShelfPutFile{1, "Pixel", "big.bin", gib, false});
  EXPECT_EQ(names(device), Names{});
  EXPECT_TRUE(log.contains("shelf: file coming, 1048576KB"));

  // The first upload's bytes are still to come: a second one cannot take them.
  say(second, ClientMessage::ShelfPutFile{1, "Pixel", "small.bin", 1, false});
  EXPECT_EQ(names(second), Names{"shelf"});
  // Its own earlier upload is discarded first, so the same device may restart.
  say(device, ClientMessage::ShelfPutFile{2, "Pixel", "big.bin", gib, false});
  EXPECT_EQ(names(device), Names{});
  EXPECT_EQ(partFiles().size(), 1u);
}

TEST_F(ShelfServiceTest, AnIdleUploadIsDroppedWithItsPartAndConnectionAndGivesItsSpaceBack) {
  constexpr int64_t mib = 1LL << 20;
  // Room for the stalled upload beside the margin, and not for a second one.
  freeBytes = 255 * mib;
  auto device = connect(tavrin::test::SessionHarness::token);
  auto second = connect(tavrin::test::SessionHarness::token, "100.64.0.3");
  fresh(device), fresh(second);
  say(device, ClientMessage::ShelfPutFile{1, "Pixel", "stalled.bin", 50 * mib, false});
  ASSERT_EQ(partFiles().size(), 1u);
  // A piece now and then keeps it going.
  harness->advance(ShelfService::uploadIdleSeconds - 10);
  send(device, piece(1, 0, FileChunk::countFor(50 * mib), FileChunk::payloadBytes));
  harness->advance(ShelfService::uploadIdleSeconds - 1);
  EXPECT_EQ(partFiles().size(), 1u);
  EXPECT_EQ(names(device), Names{});
  say(second, ClientMessage::ShelfPutFile{1, "Pixel", "later.bin", 10 * mib, false});
  EXPECT_EQ(names(second), Names{"shelf"});

  harness->advance(2);
  EXPECT_TRUE(partFiles().empty());
  EXPECT_TRUE(device->ended());
  EXPECT_FALSE(second->ended());
  EXPECT_TRUE(log.contains("shelf: file stopped, no piece for 60 s; connection closed"));
  say(second, ClientMessage::ShelfPutFile{2, "Pixel", "later.bin", 10 * mib, false});
  EXPECT_EQ(names(second), Names{});
  EXPECT_TRUE(log.contains("shelf: file coming, 10240KB"));
}

TEST_F(ShelfServiceTest, UploadsWaitingToBeStoredAreBoundedPerConnection) {
  auto device = connect(tavrin::test::SessionHarness::token);
  auto second = connect(tavrin::test::SessionHarness::token, "100.64.0.3");
  fresh(device), fresh(second);
  holdSlow = true;
  const auto upload = [&](const Client& client, uint32_t transfer) {
    say(client, ClientMessage::ShelfPutFile{transfer, "Pixel", "tiny " + std::to_string(transfer) + ".txt", 1, false});
    send(client, piece(transfer, 0, 1, 1, uint8_t('a' + transfer)));
  };
  for (uint32_t transfer = 1; transfer <= ShelfService::maxUploadsWaiting; ++transfer) upload(device, transfer);
  EXPECT_EQ(int64_t(partFiles().size()), ShelfService::maxUploadsWaiting);
  EXPECT_EQ(names(device), Names{});
  say(device, ClientMessage::ShelfPutFile{9, "Pixel", "one too many.txt", 1, false});
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_TRUE(log.contains("shelf: file refused, 4 uploads still being stored"));
  EXPECT_EQ(int64_t(partFiles().size()), ShelfService::maxUploadsWaiting);
  // Another connection's upload is not held up by this one's.
  upload(second, 7);
  EXPECT_EQ(names(second), Names{});

  holdSlow = false;
  run();
  EXPECT_EQ(int64_t(store->ledger()->count()), ShelfService::maxUploadsWaiting + 1);
  EXPECT_TRUE(partFiles().empty());
  fresh(device);
  say(device, ClientMessage::ShelfPutFile{10, "Pixel", "after.txt", 1, false});
  EXPECT_EQ(names(device), Names{});
}

TEST_F(ShelfServiceTest, PicturesWaitingToBeReadAreBoundedByTheirBytes) {
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  holdSlow = true;
  const size_t size = 9 << 20;
  const auto sendPicture = [&](uint32_t transfer) {
    say(device, ClientMessage::ShelfPutImage{transfer, "Pixel", false});
    const tavrin::Bytes bytes(size, uint8_t(transfer));
    for (const auto& piece : tavrin::ClipImage::chunks(bytes, tavrin::ClipImageFormat::png, transfer))
      send(device, piece.encoded());
  };
  for (uint32_t transfer = 1; transfer <= 4; ++transfer) sendPicture(transfer);
  EXPECT_EQ(names(device), Names{});
  // The fifth would pass the bound: refused as a picture that cannot be read.
  sendPicture(5);
  EXPECT_EQ(names(device), Names{"shelf"});
  EXPECT_TRUE(log.contains("shelf: picture from phone refused"));

  // Once read (these are no pictures), their bytes are free again.
  holdSlow = false;
  run();
  EXPECT_EQ(names(device), Names(4, "shelf"));
  holdSlow = true;
  sendPicture(6);
  EXPECT_EQ(names(device), Names{});
}

TEST_F(ShelfServiceTest, APassAndTheTokenOpenOnlySoManyConnectionsTheOneTooManyIsClosedNotRefused) {
  const auto pass = knownPeer(peerA);
  struct Case {
    const char* what;
    std::string token;
    size_t most;
  };
  const Case cases[] = {{"a pass", pass, ShelfService::maxConnectionsPerPass},
                        {"the token", tavrin::test::SessionHarness::token, ShelfService::maxConnectionsWithToken}};
  for (const auto& c : cases) {
    std::vector<Client> open;
    for (size_t i = 0; i < c.most; ++i) open.push_back(connect(c.token, "100.64.0." + std::to_string(10 + i)));
    const size_t count = harness->server->shelfCount();
    auto extra = connect(c.token, "100.64.0.99");
    EXPECT_TRUE(extra->ended()) << c.what;
    EXPECT_EQ(harness->server->shelfCount(), count) << c.what;
    EXPECT_TRUE(log.contains("one more from 100.64.0.99 closed")) << c.what;
    // Closed, not refused: its holder tries again later instead of giving up.
    harness->advance(2);
    EXPECT_EQ(names(extra), Names{}) << c.what;

    open.front()->sendCloseFrame(1000);
    run();
    auto again = connect(c.token, "100.64.0.98");
    EXPECT_FALSE(again->ended()) << c.what;
    const auto first = names(again);
    ASSERT_FALSE(first.empty()) << c.what;
    EXPECT_EQ(first.front(), "shelf") << c.what;
  }
}

TEST_F(ShelfServiceTest, FloodsOfShelfRequestsMakeAFewLinesWithCounts) {
  const auto pass = knownPeer(peerA);
  auto device = connect(tavrin::test::SessionHarness::token);
  auto other = connect(pass, "100.64.0.3");
  const auto a = store->intake()->putText("first", "Pixel", "phone");
  const auto b = putFile("second.bin", "second");
  ASSERT_TRUE(a);
  log.clear();
  for (int second = 0; second < 5; ++second) {
    for (int i = 0; i < 100; ++i) {
      say(device, ClientMessage::ShelfPutText{"text " + std::to_string(second * 100 + i), "Pixel"});
      say(device, ClientMessage::ShelfPin{a->id, i % 2 == 0});
      say(other, ClientMessage::ShelfFetch{i % 2 ? a->id : b.id});
      auto cycle = connect(pass, "100.64.0.4");
      cycle->sendCloseFrame(1000);
      run();
    }
    harness->advance(1);
    storeTimeline->advance(1);
  }
  harness->advance(1);
  storeTimeline->advance(1);
  EXPECT_LT(log.lines().size(), 150u);
  for (const auto* what : {"more shelf additions)", "more shelf requests)", "more shelf fetches)",
                           "more shelf connections opened or closed)"})
    EXPECT_TRUE(log.contains(what)) << what;
}

// --- Files and pictures to a shelf connection, through the pump ---

TEST_F(ShelfServiceTest, AFetchedFileGoesOutPieceByPieceNeverMoreThanEightAhead) {
  const std::string content(1'000'000, 'q');
  auto [device, end] = twoFetches(content);
  EXPECT_TRUE(log.contains("shelf: file fetched, 976KB in 17 pieces"));

  std::string received;
  std::vector<size_t> sizes;
  Names order;
  size_t most = 0;
  for (int guard = 0; guard < 100; ++guard) {
    size_t ahead = 0;
    harness->onServer([&] {
      for (const auto& peer : harness->server->shelfConnections())
        ahead = peer->queued().size() + (peer->draining() ? 1 : 0);
    });
    most = std::max(most, ahead);
    if (ahead == 0) break;
    end->completeSend();
    run();
  }
  EXPECT_EQ(most, ShelfService::maxFramesAhead);
  for (const auto& message : fresh(device)) {
    order.push_back(caseOf(message));
    if (auto piece = FileChunk::decode(message.data); piece && piece->transfer == 1) {
      sizes.push_back(piece->payload.size());
      received.append(piece->payload.begin(), piece->payload.end());
    }
  }
  ASSERT_EQ(sizes.size(), 17u);
  EXPECT_EQ(sizes.front(), 61440u);
  EXPECT_EQ(sizes.back(), 16960u);
  EXPECT_EQ(received, content);
  // The second file starts only after the first one's last piece.
  ASSERT_EQ(order.size(), 1u + 17 + 1 + 1);
  EXPECT_EQ(order[0], "shelfFile");
  EXPECT_EQ(order[18], "shelfFile");
  EXPECT_TRUE(log.contains("shelf: file sent, 17 pieces"));
}

TEST_F(ShelfServiceTest, ACancelDropsTheWaitingPiecesAndStartsTheNextFile) {
  auto [device, end] = twoFetches(std::string(1'000'000, 'q'));
  say(device, ClientMessage::ShelfCancel{1});
  EXPECT_TRUE(log.contains("shelf: file to phone cancelled after 7 of 17 pieces"));
  for (int guard = 0; guard < 40; ++guard) {
    end->completeSend();
    run();
  }
  Names order = names(device);
  // shelfFile of the first (in flight when cancelled), then the next file.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "shelfFile");
  EXPECT_EQ(order[1], "shelfFile");
  EXPECT_EQ(order[2], "binary");
}

// Fetches on a connection that reads nothing: what waits is the item's id
// alone, one connection holds one file open at most, and fetches beyond the
// bound are answered as missing. The same for the device and another Veru.
TEST_F(ShelfServiceTest, FetchesWaitAsIdsAndABoundedNumberOfThem) {
  // More pieces than may wait in the connection's queue.
  const auto png =
      tavrin::test::makePicture({.type = tavrin::PictureType::png, .width = 500, .height = 400, .noise = true});
  ASSERT_GT(png.size(), ShelfService::maxFramesAhead * tavrin::ClipChunk::payloadBytes);
  const auto open = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const size_t asked = 40;
  ASSERT_GT(2 * asked, ShelfService::maxFetchesWaiting);

  for (const bool device : {true, false}) {
    SCOPED_TRACE(device ? "the device" : "another Veru");
    const auto picture = store->intake()->putImage(png, "Pixel", "phone");
    ASSERT_TRUE(picture);
    const auto stored = store->ledger()->image(picture->id)->data;
    const auto file = putFile("a.bin", std::string(200'000, 'f'));
    auto client = device ? connect(tavrin::test::SessionHarness::token) : connect(knownPeer(peerA), "100.64.0.3");
    fresh(client);
    auto end = serverEnd();
    end->holdSends(true);
    const auto before = open();
    // A second later: the fetch lines of the case before are no longer
    // collapsed with these.
    harness->advance(2);
    log.clear();
    for (size_t i = 0; i < asked; ++i) say(client, ClientMessage::ShelfFetch{picture->id});
    for (size_t i = 0; i < asked; ++i) say(client, ClientMessage::ShelfFetch{file.id});
    EXPECT_LE(open(), before + 1);
    EXPECT_TRUE(log.contains("shelf: fetch refused, 64 already waiting"));

    // Let everything go: each fetch that waited goes out whole, in turn.
    for (int guard = 0; end->heldSends() > 0 && guard < 10000; ++guard) {
      end->completeSend();
      run();
    }
    size_t pictures = 0, files = 0, missing = 0, filePieces = 0;
    tavrin::ClipAssembler assembler;
    for (const auto& message : fresh(client)) {
      const auto name = caseOf(message);
      if (name == "shelfImage") ++pictures;
      if (name == "shelfFile") ++files;
      if (name == "shelfMissing") ++missing;
      if (name != "binary") continue;
      if (auto piece = tavrin::ClipChunk::decode(message.data)) {
        if (auto whole = assembler.add(std::move(*piece))) {
          EXPECT_EQ(whole->data, stored);
        }
      } else if (FileChunk::decode(message.data)) {
        ++filePieces;
      }
    }
    EXPECT_EQ(pictures, asked);
    EXPECT_EQ(files, ShelfService::maxFetchesWaiting - asked);
    EXPECT_EQ(missing, 2 * asked - ShelfService::maxFetchesWaiting);
    EXPECT_EQ(filePieces, files * FileChunk::countFor(200'000));
    EXPECT_EQ(open(), before);

    // A picture is read when its turn comes: one removed while its fetch
    // waits is missing by then.
    say(client, ClientMessage::ShelfFetch{picture->id});
    say(client, ClientMessage::ShelfFetch{picture->id});
    say(client, ClientMessage::ShelfFetch{file.id});
    ASSERT_TRUE(store->ledger()->remove(picture->id));
    ASSERT_TRUE(store->ledger()->remove(file.id));
    run();
    for (int guard = 0; end->heldSends() > 0 && guard < 1000; ++guard) {
      end->completeSend();
      run();
    }
    Names order;
    for (const auto& name : names(client))
      if (name != "binary" && name != "shelf") order.push_back(name);
    EXPECT_EQ(order, (Names{"shelfImage", "shelfMissing", "shelfMissing"}));
    client->sendCloseFrame(1000);
    run();
  }
}

TEST_F(ShelfServiceTest, ClosingMidDownloadClosesTheFile) {
  const auto item = putFile("big.bin", std::string(1'000'000, 'q'));
  auto device = connect(tavrin::test::SessionHarness::token);
  auto end = serverEnd();
  end->holdSends(true);
  say(device, ClientMessage::ShelfFetch{item.id});
  const auto open = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  const auto before = open();
  device->sendCloseFrame(1000);
  run();
  EXPECT_EQ(open(), before - 1);
}

// --- Peers, sharing and wake ---

TEST_F(ShelfServiceTest, SharingAsksTheUserOnceAndNeverForOurselves) {
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  auto& answer = shareAnswer;
  auto& asked = shareAsked;
  say(device, ClientMessage::ShelfPeerAsk{ownID, "Me"});
  auto messages = fresh(device);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(decode(messages[0]), ServerMessage(ServerMessage::ShelfPeerPass{ownID, std::nullopt}));
  EXPECT_EQ(asked, 0);

  say(device, ClientMessage::ShelfPeerAsk{peerA, "Other"});
  ASSERT_EQ(asked, 1);
  answer(true);
  answer(false);  // only the first answer counts
  run();
  messages = fresh(device);
  ASSERT_GE(messages.size(), 1u);
  EXPECT_TRUE(log.contains("share with another Veru: yes"));
  EXPECT_EQ(peers->issued.size(), 1u);

  // An answer after the connection closed issues and sends nothing.
  say(device, ClientMessage::ShelfPeerAsk{peerB, "Third"});
  device->sendCloseFrame(1000);
  run();
  answer(true);
  run();
  EXPECT_EQ(peers->issued.size(), 1u);
}

TEST_F(ShelfServiceTest, ANewPassForAKnownVeruClosesItsOpenConnection) {
  auto other = connect(knownPeer(peerA));
  EXPECT_FALSE(other->ended());
  peers->issuePass(peerA, "Other");
  run();
  EXPECT_TRUE(other->ended());
}

TEST_F(ShelfServiceTest, ThePeerListGoesOutOnlyWhenItChanges) {
  knownPeer(peerA);
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  service->setPeersLive({peerA});
  run();
  service->setPeersLive({peerA});
  run();
  auto messages = fresh(device);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(decode(messages[0]), ServerMessage(ServerMessage::ShelfPeers{{{peerA, "Other", true}}}));
  service->setPeersLive({});
  run();
  EXPECT_EQ(names(device), Names{"shelfPeers"});
}

TEST_F(ShelfServiceTest, PeersAreAddedOnlyOnTheTailnetAndWakeNeedsTheSetting) {
  auto device = connect(tavrin::test::SessionHarness::token);
  fresh(device);
  say(device, ClientMessage::ShelfPeerAdd{peerA, "LAN", "192.168.1.5", 5290, theirPass});
  EXPECT_TRUE(peers->peers().empty());
  EXPECT_EQ(names(device), Names{"shelfPeers"});
  say(device, ClientMessage::ShelfPeerAdd{peerA, "Tail", "studio.tail1234.ts.net", 5290, theirPass});
  ASSERT_EQ(peers->peers().size(), 1u);
  say(device, ClientMessage::ShelfPeerAdd{peerB, "Here", "127.0.0.1", 5291, theirPass});
  EXPECT_EQ(peers->peers().size(), 1u);
  harness->server->setLocalAllowed(true);
  run();
  say(device, ClientMessage::ShelfPeerAdd{peerB, "Here", "127.0.0.1", 5291, theirPass});
  EXPECT_EQ(peers->peers().size(), 2u);
  fresh(device);

  say(device, ClientMessage::ShelfWake{"aa:bb:cc:dd:ee:ff"});
  auto messages = fresh(device);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(decode(messages[0]), ServerMessage(ServerMessage::ShelfWoke{"aa:bb:cc:dd:ee:ff", "notAllowed"}));
  EXPECT_TRUE(wake->sent.empty());
  wakeAllowed = true;
  say(device, ClientMessage::ShelfWake{"aa:bb:cc:dd:ee:ff"});
  messages = fresh(device);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(decode(messages[0]), ServerMessage(ServerMessage::ShelfWoke{"aa:bb:cc:dd:ee:ff", std::nullopt}));
  EXPECT_EQ(wake->sent.size(), 1u);
}

}  // namespace shelf_service_test
}  // namespace qel
