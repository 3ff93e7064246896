#include "client/shelf_connection.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/clip_image.h"
#include "core/manual_queue.h"
#include "platform/fake/web_socket_dialer.h"
#include "tests/support/sample_shelf_item.h"
#include "tests/support/scripted_sent.h"
#include "tests/support/temp_home.h"

namespace tavrin::client {
namespace shelf_connection_test {

using platform::fake::ScriptedWebSocket;
using State = ShelfConnection::State;
namespace fs = std::filesystem;

Bytes pattern(size_t size, uint8_t seed = 7) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + i / 251);
  return bytes;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A connection on virtual time whose other host is the test.
struct ShelfConnectionTest : ::testing::Test {
  std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make();
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main", timeline);
  std::shared_ptr<platform::fake::WebSocketDialer> dialer = std::make_shared<platform::fake::WebSocketDialer>();
  ShelfConnection::Options options;
  std::shared_ptr<ShelfConnection> connection;
  std::vector<State> states;
  test::TempHome folder;

  void SetUp() override { make(); }

  void make() {
    connection = ShelfConnection::make({main, std::make_shared<ManualClock>(timeline), dialer},
                                       ConnectionTarget{"peer.example.ts.net", 5290, "their-pass"}, options);
    connection->onState = [this](State state) { states.push_back(state); };
  }

  std::shared_ptr<ScriptedWebSocket> socket() const { return dialer->last(); }
  size_t dials() const { return dialer->connections().size(); }

  void hostSays(const ServerMessage& message) {
    socket()->receiveText(message.encode().value());
    main->runDue();
  }
  void hostSends(const Bytes& data) {
    socket()->receive(data);
    main->runDue();
  }
  void shelfList(std::optional<std::string> link = std::nullopt) {
    hostSays(ServerMessage::Shelf{"Other", {test::sampleTextItem()}, std::move(link)});
  }
  void goLive() {
    connection->start();
    main->runDue();
    shelfList("0123456789abcdef0123456789abcdef");
    ASSERT_EQ(connection->state(), State::live);
  }

  // What the host received, as JSON objects, and the names of their cases.
  std::vector<nlohmann::json> sent(const std::shared_ptr<ScriptedWebSocket>& on) const { return test::sentJson(*on); }
  std::vector<std::string> sentNames(const std::shared_ptr<ScriptedWebSocket>& on) const {
    return test::sentNames(*on);
  }
  std::vector<nlohmann::json> sentCases(const std::string& name) const { return test::sentCases(*socket(), name); }
  std::vector<FileChunk> sentFilePieces() const {
    std::vector<FileChunk> out;
    for (const auto& message : socket()->sent())
      if (message.opcode == platform::WebSocketOpcode::binary)
        if (auto piece = FileChunk::decode(message.data)) out.push_back(*piece);
    return out;
  }
  std::vector<ClipChunk> sentPicturePieces() const {
    std::vector<ClipChunk> out;
    for (const auto& message : socket()->sent())
      if (message.opcode == platform::WebSocketOpcode::binary && message.data[0] == ClipChunk::tag)
        if (auto piece = ClipChunk::decode(message.data)) out.push_back(*piece);
    return out;
  }
};

// MARK: - Opening, states and losses

TEST_F(ShelfConnectionTest, GreetingAndNoticeGoFirstAndOneMessageIsInFlight) {
  options.notice = [] {
    return std::optional<ClientMessage>(ClientMessage::ShelfNotify{"device", "key", false, true});
  };
  make();
  connection->wake("aa:bb:cc:dd:ee:ff");  // before start(): no connection, dropped
  EXPECT_EQ(dials(), 0u);
  connection->start();
  connection->wake("00:11:22:33:44:55");
  // The greeting is with the socket; the rest waits until it was taken.
  EXPECT_EQ(socket()->sent().size(), 1u);
  main->runDue();
  EXPECT_EQ(sentNames(socket()), (std::vector<std::string>{"shelfHello", "shelfNotify", "shelfWake"}));
  EXPECT_EQ(sentCases("shelfHello")[0]["token"], "their-pass");
  EXPECT_EQ(sentCases("shelfWake")[0]["mac"], "00:11:22:33:44:55");
  EXPECT_EQ(socket()->path(), "/ws");
  EXPECT_EQ(socket()->options().maxMessageBytes, 33554432u);
  EXPECT_TRUE(states.empty()) << "connecting from the start: no change to report";
}

TEST_F(ShelfConnectionTest, ShelfListMakesItLiveAndKeepsTheLastLinkIdentity) {
  std::vector<std::pair<std::string, size_t>> lists;
  connection->onShelf = [&](const std::string& name, const std::vector<ShelfItem>& items) {
    lists.emplace_back(name, items.size());
  };
  goLive();
  EXPECT_EQ(connection->name(), "Other");
  EXPECT_EQ(connection->items(), std::vector<ShelfItem>{test::sampleTextItem()});
  EXPECT_EQ(connection->link(), "0123456789abcdef0123456789abcdef");
  shelfList();
  EXPECT_EQ(connection->link(), "0123456789abcdef0123456789abcdef");
  shelfList("fedcba9876543210fedcba9876543210");
  EXPECT_EQ(connection->link(), "fedcba9876543210fedcba9876543210");
  EXPECT_EQ(connection->listed(), 1u);
  // A list longer than a shelf keeps is cut; its own length is still told.
  hostSays(ServerMessage::Shelf{"Other", std::vector<ShelfItem>(200, test::sampleTextItem()), std::nullopt});
  EXPECT_EQ(lists.back().second, size_t(ShelfItem::maxItems));
  EXPECT_EQ(connection->listed(), 200u);
  EXPECT_EQ(lists.size(), 4u);
  EXPECT_EQ(states, std::vector<State>{State::live});
}

TEST_F(ShelfConnectionTest, AnswersReachTheirCallbacks) {
  std::vector<std::string> heard;
  connection->onPeers = [&](const std::vector<ShelfPeer>& peers) { heard.push_back("peers " + peers[0].name); };
  connection->onPeerPass = [&](const std::string& id, const std::optional<std::string>& pass) {
    heard.push_back("pass " + id + " " + pass.value_or("-"));
  };
  connection->onWoke = [&](const std::string& mac, const std::optional<std::string>& reason) {
    heard.push_back("woke " + mac + " " + reason.value_or("-"));
  };
  connection->onArmed = [&](bool armed) { heard.push_back(armed ? "armed" : "not armed"); };
  goLive();
  hostSays(ServerMessage::ShelfPeers{{ShelfPeer{std::string(32, 'a'), "Desk", true}}});
  hostSays(ServerMessage::ShelfPeerPass{"x", std::nullopt});
  hostSays(ServerMessage::ShelfWoke{"aa:bb:cc:dd:ee:ff", "noNetwork"});
  hostSays(ServerMessage::ShelfArmed{true});
  hostSays(ServerMessage::Pong{});
  EXPECT_EQ(heard, (std::vector<std::string>{"peers Desk", "pass x -", "woke aa:bb:cc:dd:ee:ff noNetwork", "armed"}));
  EXPECT_EQ(connection->peers().size(), 1u);
}

TEST_F(ShelfConnectionTest, PlainRequestsSendTheirMessagesInCallOrder) {
  goLive();
  const size_t before = socket()->sentTexts().size();
  connection->putText("text", "Me");
  connection->copyHere("i1");
  connection->saveHere("i2");
  connection->remove("i3");
  connection->pin("i4", true);
  connection->askPeer("id", "Desk");
  connection->addPeer("id", "Desk", "desk.example.ts.net", 5291, "pass");
  connection->removePeer("id");
  connection->wake("aa:bb:cc:dd:ee:ff");
  connection->armWake();
  connection->sendNotice(ClientMessage::ShelfCancel{12});
  main->runDue();
  const std::vector<ClientMessage> expected{
      ClientMessage::ShelfPutText{"text", "Me"},
      ClientMessage::ShelfCopy{"i1"},
      ClientMessage::ShelfSave{"i2"},
      ClientMessage::ShelfRemove{"i3"},
      ClientMessage::ShelfPin{"i4", true},
      ClientMessage::ShelfPeerAsk{"id", "Desk"},
      ClientMessage::ShelfPeerAdd{"id", "Desk", "desk.example.ts.net", 5291, "pass"},
      ClientMessage::ShelfPeerRemove{"id"},
      ClientMessage::ShelfWake{"aa:bb:cc:dd:ee:ff"},
      ClientMessage::ShelfArmWake{},
      ClientMessage::ShelfCancel{12},
  };
  std::vector<ClientMessage> got;
  const auto texts = socket()->sentTexts();
  for (size_t i = before; i < texts.size(); ++i) got.push_back(ClientMessage::decode(texts[i]).value());
  EXPECT_EQ(got, expected);
}

TEST_F(ShelfConnectionTest, BadInputIsDroppedAndTheConnectionGoesOn) {
  goLive();
  const size_t before = socket()->sent().size();
  socket()->receiveText("{\"nonsense\":1}");
  socket()->receiveText("not json");
  socket()->receive(Bytes{});
  socket()->receive(Bytes{9, 9, 9});
  socket()->receive(FileChunk{77, 0, 1, Bytes{1}}.encoded());
  socket()->receive(ClipChunk{78, 0, 1, ClipImageFormat::png, Bytes{1}}.encoded());
  main->runDue();
  EXPECT_EQ(connection->state(), State::live);
  EXPECT_EQ(socket()->sent().size(), before);
  EXPECT_FALSE(socket()->closeCode());
}

TEST_F(ShelfConnectionTest, LossesBackOffAndAShelfListStartsTheCountAgain) {
  connection->start();
  main->runDue();
  // Waits before each next opening: 4, 8, 16, 30, 30; a list in between starts again at 4.
  const std::vector<std::pair<double, bool>> steps{{4, false},  {8, false}, {16, false}, {30, false},
                                                   {30, false}, {4, true},  {8, false}};
  for (const auto& [wait, listFirst] : steps) {
    if (listFirst) shelfList();
    const size_t dialed = dials();
    socket()->fail();
    main->runDue();
    EXPECT_EQ(connection->state(), State::unreachable);
    main->advance(wait - 0.01);
    EXPECT_EQ(dials(), dialed) << "too early after a wait of " << wait;
    main->advance(0.01);
    EXPECT_EQ(dials(), dialed + 1) << "no new opening after " << wait;
  }
  // Only the first loss and the list in between were changes.
  EXPECT_EQ(states, (std::vector<State>{State::unreachable, State::live, State::unreachable}));
}

TEST_F(ShelfConnectionTest, NotLiveWithinTheAnswerTimeIsALoss) {
  connection->start();
  main->advance(9.9);
  EXPECT_EQ(connection->state(), State::connecting);
  main->advance(0.1);
  EXPECT_EQ(connection->state(), State::unreachable);
  EXPECT_TRUE(socket()->closeCode());
  main->advance(4);
  EXPECT_EQ(dials(), 2u);
}

TEST_F(ShelfConnectionTest, RefusalIsFinalUntilStartedAgain) {
  int waitingAnswered = 0;
  connection->start();
  main->runDue();
  hostSays(ServerMessage::AuthFailed{});
  EXPECT_EQ(connection->state(), State::refused);
  EXPECT_FALSE(connection->wanted());
  EXPECT_EQ(socket()->closeCode(), uint16_t{1000});
  // The answer time-out of that opening finds it moved on; nothing is retried.
  main->advance(120);
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(states, std::vector<State>{State::refused});
  connection->thumb("x", [&](auto) { ++waitingAnswered; });
  EXPECT_EQ(waitingAnswered, 1);
  connection->start();
  EXPECT_EQ(dials(), 2u);
  EXPECT_EQ(states, (std::vector<State>{State::refused, State::connecting}));
}

TEST_F(ShelfConnectionTest, StopKeepsTheStateAndAStartAfterItReportsConnecting) {
  goLive();
  connection->stop();
  EXPECT_EQ(connection->state(), State::live);
  EXPECT_EQ(socket()->closeCode(), uint16_t{1000});
  // Requests after stop() are dropped or answered at once, though the state still says live.
  const size_t sentBefore = socket()->sent().size();
  std::optional<std::optional<ShelfContent>> answer;
  connection->putText("hi", "me");
  connection->fetch("x", {}, [&](std::optional<ShelfContent> content) { answer = content; });
  EXPECT_EQ(socket()->sent().size(), sentBefore);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  main->advance(600);
  EXPECT_EQ(dials(), 1u) << "a stopped connection is not retried";
  connection->start();
  EXPECT_EQ(states, (std::vector<State>{State::live, State::connecting}));
}

TEST_F(ShelfConnectionTest, LateCompletionsChangeNothing) {
  connection->start();
  auto first = socket();
  first->holdSends(true);
  bool sentCalled = false;
  connection->sendNotice(ClientMessage::ShelfArmWake{}, [&] { sentCalled = true; });
  main->runDue();
  ASSERT_EQ(first->heldSends(), 1u);
  // A message and a send completion on their way when the connection stops
  // and opens again.
  first->receiveText(ServerMessage(ServerMessage::Shelf{"Other", {}, std::nullopt}).encode().value());
  first->completeSend();
  connection->stop();
  connection->start();
  ASSERT_NE(socket(), first);
  main->runDue();
  EXPECT_EQ(connection->state(), State::connecting);
  EXPECT_FALSE(sentCalled);
  EXPECT_TRUE(states.empty());
  // The new opening works as usual.
  connection->sendNotice(ClientMessage::ShelfArmWake{}, [&] { sentCalled = true; });
  hostSays(ServerMessage::Shelf{"Other", {}, std::nullopt});
  EXPECT_TRUE(sentCalled);
  EXPECT_EQ(connection->state(), State::live);
}

TEST_F(ShelfConnectionTest, SendFailureAndCloseFrameAreLosses) {
  for (bool closeFrame : {false, true}) {
    SCOPED_TRACE(closeFrame);
    make();
    goLive();
    socket()->holdSends(true);
    connection->putText("hi", "me");
    if (closeFrame) {
      socket()->sendCloseFrame(1000);
    } else {
      socket()->completeSend(false);
    }
    main->runDue();
    EXPECT_EQ(connection->state(), State::unreachable);
  }
}

// MARK: - Contents and thumbnails

TEST_F(ShelfConnectionTest, FetchesOfOneItemShareOneRequestAndOneAnswer) {
  goLive();
  std::vector<std::string> answers;
  for (const char* who : {"first", "second"})
    connection->fetch("t1", {}, [&answers, who](std::optional<ShelfContent> content) {
      answers.push_back(std::string(who) + ":" + (content && content->asText() ? content->asText()->text : "-"));
    });
  main->runDue();
  EXPECT_EQ(sentCases("shelfFetch").size(), 1u);
  hostSays(ServerMessage::ShelfText{"t1", "hello"});
  EXPECT_EQ(answers, (std::vector<std::string>{"first:hello", "second:hello"}));
  hostSays(ServerMessage::ShelfText{"t1", "again"});
  EXPECT_EQ(answers.size(), 2u);
}

TEST_F(ShelfConnectionTest, UnansweredFetchGivesUpBetween30And35Seconds) {
  goLive();
  int answers = 0;
  connection->fetch("t1", {}, [&](std::optional<ShelfContent> content) {
    EXPECT_FALSE(content);
    ++answers;
  });
  main->advance(30);
  EXPECT_EQ(answers, 0);
  main->advance(5);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(connection->state(), State::live);
}

TEST_F(ShelfConnectionTest, PictureThatKeepsComingDoesNotTimeOut) {
  goLive();
  const Bytes picture = pattern(3 * ClipChunk::payloadBytes + 100);
  std::optional<ShelfContent> got;
  std::vector<std::pair<int64_t, int64_t>> progress;
  connection->fetch(
      "p1", [&](int64_t done, int64_t total) { progress.emplace_back(done, total); },
      [&](std::optional<ShelfContent> content) { got = content; });
  main->runDue();
  hostSays(ServerMessage::ShelfImage{"p1", 900});
  const auto pieces = ClipImage::chunks(picture, ClipImageFormat::jpeg, 900);
  ASSERT_EQ(pieces.size(), 4u);
  for (const auto& piece : pieces) {
    main->advance(25);
    EXPECT_FALSE(got);
    hostSends(piece.encoded());
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, ShelfContent::image(picture, ClipImageFormat::jpeg));
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{4 * 32768, 4 * 32768}));
}

TEST_F(ShelfConnectionTest, PictureAssembliesOnlyForWaitingFetchesAndAtMostFour) {
  goLive();
  const Bytes picture = pattern(2 * ClipChunk::payloadBytes);
  std::map<std::string, std::optional<ShelfContent>> got;
  auto sendPicture = [&](const std::string& id, uint32_t transfer) {
    hostSays(ServerMessage::ShelfImage{id, transfer});
    for (const auto& piece : ClipImage::chunks(picture, ClipImageFormat::png, transfer)) hostSends(piece.encoded());
  };
  // Nobody asked for it: no assembly, so its pieces make nothing.
  sendPicture("unasked", 1);
  for (int i = 0; i < 5; ++i) {
    const std::string id = "p" + std::to_string(i);
    connection->fetch(id, {}, [&got, id](std::optional<ShelfContent> content) { got[id] = content; });
  }
  main->runDue();
  // Five announcements before any piece: the fifth finds four assemblies open.
  for (uint32_t i = 0; i < 5; ++i) hostSays(ServerMessage::ShelfImage{"p" + std::to_string(i), 10 + i});
  for (uint32_t i = 0; i < 5; ++i)
    for (const auto& piece : ClipImage::chunks(picture, ClipImageFormat::png, 10 + i)) hostSends(piece.encoded());
  EXPECT_EQ(got.size(), 4u);
  EXPECT_FALSE(got.contains("p4"));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(got["p" + std::to_string(i)]);

  // An assembly ends with its fetch: the rest of a picture after a time-out finds none.
  connection->fetch("late", {}, [&](std::optional<ShelfContent> content) { got["late"] = content; });
  main->runDue();
  const auto pieces = ClipImage::chunks(picture, ClipImageFormat::png, 30);
  hostSays(ServerMessage::ShelfImage{"late", 30});
  hostSends(pieces[0].encoded());
  main->advance(70);
  ASSERT_TRUE(got.contains("late"));
  EXPECT_FALSE(got["late"]);
  got.erase("late");
  connection->fetch("late", {}, [&](std::optional<ShelfContent> content) { got["late"] = content; });
  hostSends(pieces[1].encoded());
  EXPECT_FALSE(got.contains("late")) << "a stale half picture completed a new fetch";
}

TEST_F(ShelfConnectionTest, ThumbnailsTimeOutAndNeedStrictBase64) {
  goLive();
  std::vector<std::optional<Bytes>> answers;
  auto ask = [&](const std::string& id) {
    connection->thumb(id, [&](std::optional<Bytes> jpeg) { answers.push_back(jpeg); });
  };
  ask("a");
  ask("a");
  main->runDue();
  EXPECT_EQ(sentCases("shelfThumb").size(), 1u);
  hostSays(ServerMessage::ShelfThumb{"a", "/9j/4A=="});
  EXPECT_EQ(answers, (std::vector<std::optional<Bytes>>{Bytes{0xff, 0xd8, 0xff, 0xe0}, Bytes{0xff, 0xd8, 0xff, 0xe0}}));

  answers.clear();
  ask("b");
  hostSays(ServerMessage::ShelfThumb{"b", "/9j/4A"});  // padding missing
  ask("c");
  main->advance(14.9);
  EXPECT_EQ(answers.size(), 1u);
  main->advance(0.1);
  hostSays(ServerMessage::ShelfThumb{"c", "/9j/4A=="});
  EXPECT_EQ(answers, (std::vector<std::optional<Bytes>>{std::nullopt, std::nullopt}));
}

TEST_F(ShelfConnectionTest, MissingAnswersTheItemsFetchThumbnailAndFile) {
  goLive();
  std::vector<std::string> answers;
  const fs::path target = folder.root() / "m.bin";
  connection->fetch("m", {}, [&](auto content) { answers.push_back(content ? "content" : "no content"); });
  connection->thumb("m", [&](auto jpeg) { answers.push_back(jpeg ? "thumb" : "no thumb"); });
  connection->fetchFile("m", target, {}, [&](bool ok) { answers.push_back(ok ? "file" : "no file"); });
  main->runDue();
  hostSays(ServerMessage::ShelfFile{"m", 5, 100, "m.bin"});
  hostSends(FileChunk{5, 0, 2, pattern(50)}.encoded());
  hostSays(ServerMessage::ShelfMissing{"m"});
  EXPECT_EQ(answers, (std::vector<std::string>{"no content", "no thumb", "no file"}));
  EXPECT_FALSE(fs::exists(target));
}

// MARK: - Receiving files

TEST_F(ShelfConnectionTest, FileArrivesPieceByPiece) {
  goLive();
  const fs::path target = folder.root() / "f.bin";
  const Bytes bytes = pattern(FileChunk::payloadBytes + 5);
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::optional<bool> done;
  connection->fetchFile(
      "f", target, [&](int64_t got, int64_t total) { progress.emplace_back(got, total); }, [&](bool ok) { done = ok; });
  std::optional<bool> second;
  connection->fetchFile("f", folder.root() / "other", {}, [&](bool ok) { second = ok; });
  EXPECT_EQ(second, false) << "one receiving per item";
  main->runDue();
  EXPECT_EQ(sentCases("shelfFetch")[0]["id"], "f");
  hostSays(ServerMessage::ShelfFile{"f", 41, static_cast<int64_t>(bytes.size()), "f.bin"});
  hostSends(FileChunk{41, 0, 2, Bytes(bytes.begin(), bytes.begin() + FileChunk::payloadBytes)}.encoded());
  EXPECT_FALSE(done);
  hostSends(FileChunk{41, 1, 2, Bytes(bytes.begin() + FileChunk::payloadBytes, bytes.end())}.encoded());
  EXPECT_EQ(done, true);
  EXPECT_EQ(readFile(target), bytes);
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{61440, 61445}, {61445, 61445}}));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ShelfConnectionTest, EmptyFileCompletesOnAnnouncement) {
  goLive();
  const fs::path target = folder.root() / "empty";
  writeFile(target, pattern(10));  // replaced
  std::optional<bool> done;
  connection->fetchFile("e", target, {}, [&](bool ok) { done = ok; });
  main->runDue();
  hostSays(ServerMessage::ShelfFile{"e", 3, 0, "empty"});
  EXPECT_EQ(done, true);
  EXPECT_EQ(fs::file_size(target), 0u);
  hostSends(FileChunk{3, 0, 1, {}}.encoded());  // the empty piece that follows finds nothing
  EXPECT_EQ(connection->state(), State::live);
}

// Every way the other host can break a file ends it on both sides, leaving no file.
TEST_F(ShelfConnectionTest, BrokenFilesEndWithFalseAndNoFile) {
  struct Case {
    const char* what;
    int64_t announced;
    std::vector<FileChunk> pieces;
    bool cancelSent;
  };
  const std::vector<Case> cases{
      {"piece 3 while 2 is expected",
       4 * 10,
       {{6, 0, 4, pattern(10)}, {6, 1, 4, pattern(10)}, {6, 3, 4, pattern(10)}},
       true},
      {"more than announced", 15, {{6, 0, 2, pattern(10)}, {6, 1, 2, pattern(10)}}, true},
      {"fewer than announced", 30, {{6, 0, 2, pattern(10)}, {6, 1, 2, pattern(10)}}, false},
      {"a negative size", -1, {}, true},
      {"over 1 GiB", ShelfItem::maxFileBytes + 1, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make();
    goLive();
    const fs::path target = folder.root() / "broken";
    std::optional<bool> done;
    connection->fetchFile("b", target, {}, [&](bool ok) { done = ok; });
    main->runDue();
    hostSays(ServerMessage::ShelfFile{"b", 6, c.announced, "broken"});
    for (const auto& piece : c.pieces) hostSends(piece.encoded());
    EXPECT_EQ(done, false);
    EXPECT_FALSE(fs::exists(target));
    const auto cancels = sentCases("shelfCancel");
    EXPECT_EQ(cancels.size(), c.cancelSent ? 1u : 0u);
    if (!cancels.empty()) {
      EXPECT_EQ(cancels[0]["transfer"], 6);
    }
    connection->stop();
  }
}

TEST_F(ShelfConnectionTest, StalledFileIsCancelledAndStopAnswersEverything) {
  goLive();
  const fs::path stalled = folder.root() / "stalled";
  std::optional<bool> stalledDone;
  connection->fetchFile("s", stalled, {}, [&](bool ok) { stalledDone = ok; });
  main->runDue();
  hostSays(ServerMessage::ShelfFile{"s", 8, 100, "s"});
  main->advance(30);
  EXPECT_FALSE(stalledDone);
  main->advance(5);
  EXPECT_EQ(stalledDone, false);
  EXPECT_FALSE(fs::exists(stalled));
  EXPECT_EQ(sentCases("shelfCancel").size(), 1u);

  // A file never announced: whatever lies at its path stays.
  const fs::path kept = folder.root() / "kept";
  writeFile(kept, pattern(3));
  std::vector<std::string> answers;
  connection->fetchFile("k", kept, {}, [&](bool ok) { answers.push_back(ok ? "file" : "no file"); });
  connection->fetch("t", {}, [&](auto content) { answers.push_back(content ? "content" : "no content"); });
  connection->thumb("t", [&](auto jpeg) { answers.push_back(jpeg ? "thumb" : "no thumb"); });
  connection->stop();
  EXPECT_EQ(answers, (std::vector<std::string>{"no file", "no content", "no thumb"}));
  EXPECT_EQ(readFile(kept), pattern(3));
}

// MARK: - Sending pictures and files

TEST_F(ShelfConnectionTest, FilesAreCutIntoPiecesAndDoneAfterTheLastIsTaken) {
  const std::vector<std::pair<size_t, uint32_t>> sizes{{0, 1}, {61440, 1}, {61441, 2}, {5 * 61440 + 1, 6}};
  for (const auto& [size, count] : sizes) {
    SCOPED_TRACE(size);
    make();
    goLive();
    const fs::path file = folder.root() / "out.bin";
    const Bytes bytes = pattern(size);
    writeFile(file, bytes);
    std::optional<bool> done;
    int64_t lastProgress = -1;
    const auto transfer = connection->putFile(
        file, "out.bin", "Me", false, [&](int64_t sent, int64_t) { lastProgress = sent; }, [&](bool ok) { done = ok; });
    ASSERT_TRUE(transfer);
    main->runDue();
    const auto announced = sentCases("shelfPutFile");
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0]["bytes"], size);
    EXPECT_EQ(announced[0]["save"], false);
    EXPECT_EQ(announced[0]["transfer"], *transfer);
    const auto pieces = sentFilePieces();
    ASSERT_EQ(pieces.size(), count);
    Bytes joined;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(pieces[i].index, i);
      EXPECT_EQ(pieces[i].count, count);
      joined.insert(joined.end(), pieces[i].payload.begin(), pieces[i].payload.end());
    }
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(done, true);
    EXPECT_EQ(lastProgress, static_cast<int64_t>(size));
    connection->stop();
  }
}

TEST_F(ShelfConnectionTest, OneGibibyteMayBeSentAndOneByteMoreMayNot) {
  goLive();
  const fs::path file = folder.root() / "sparse";
  { std::ofstream create(file); }
  fs::resize_file(file, ShelfItem::maxFileBytes);
  socket()->holdSends(true);
  std::optional<bool> done;
  const auto transfer = connection->putFile(file, "sparse", "Me", true, {}, [&](bool ok) { done = ok; });
  ASSERT_TRUE(transfer);
  connection->cancel(*transfer);
  EXPECT_EQ(done, false);
  fs::resize_file(file, ShelfItem::maxFileBytes + 1);
  done.reset();
  EXPECT_FALSE(connection->putFile(file, "sparse", "Me", true, {}, [&](bool ok) { done = ok; }));
  EXPECT_EQ(done, false);
  while (socket()->heldSends() > 0) {
    socket()->completeSend();
    main->runDue();
  }
  const auto announced = sentCases("shelfPutFile");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0]["bytes"], ShelfItem::maxFileBytes);
  EXPECT_EQ(announced[0]["save"], true);
  EXPECT_EQ(sentCases("shelfCancel")[0]["transfer"], *transfer);
  // A directory, a missing file and a dead connection are refused with done(false) too.
  for (const fs::path& path : {folder.root(), folder.root() / "missing"}) {
    done.reset();
    EXPECT_FALSE(connection->putFile(path, "x", "Me", false, {}, [&](bool ok) { done = ok; }));
    EXPECT_EQ(done, false);
  }
}

TEST_F(ShelfConnectionTest, FileThatCannotBeReadToItsSizeIsNotReportedSent) {
  goLive();
  const fs::path file = folder.root() / "shrinks";
  writeFile(file, pattern(10 * FileChunk::payloadBytes));
  socket()->holdSends(true);
  int doneCalls = 0;
  std::optional<bool> done;
  const auto transfer = connection->putFile(file, "shrinks", "Me", false, {}, [&](bool ok) {
    done = ok;
    ++doneCalls;
  });
  ASSERT_TRUE(transfer);
  // Four pieces were read ahead; every later read finds the file gone short.
  fs::resize_file(file, 0);
  while (socket()->heldSends() > 0) {
    socket()->completeSend();
    main->runDue();
  }
  EXPECT_EQ(done, false);
  EXPECT_EQ(doneCalls, 1);
  const auto pieces = sentFilePieces();
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces.back().index, 3u);
  EXPECT_EQ(sentNames(socket()).back(), "shelfCancel");
  EXPECT_EQ(sentCases("shelfCancel")[0]["transfer"], *transfer);
}

TEST_F(ShelfConnectionTest, TransferNumbersFollowEachOtherForPicturesAndFiles) {
  goLive();
  const fs::path file = folder.root() / "one";
  writeFile(file, pattern(1));
  connection->putImage(pattern(5), ClipImageFormat::png, "Me", false);
  const auto fileTransfer = connection->putFile(file, "one", "Me", false);
  connection->putImage({}, ClipImageFormat::png, "Me", true);
  main->runDue();
  const auto images = sentCases("shelfPutImage");
  ASSERT_EQ(images.size(), 2u);
  const uint32_t first = images[0]["transfer"];
  EXPECT_GE(first, 1u);
  EXPECT_EQ(fileTransfer, first + 1);
  EXPECT_EQ(images[1]["transfer"], first + 2);
  EXPECT_FALSE(images[0].contains("save"));
  EXPECT_EQ(images[1]["save"], true);
  // The empty picture was only announced.
  const auto pieces = sentPicturePieces();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].transfer, first);
}

TEST_F(ShelfConnectionTest, PictureProgressCountsWhatTheSocketTook) {
  goLive();
  const Bytes picture = pattern(2 * ClipChunk::payloadBytes + 1);
  std::vector<int64_t> progress;
  connection->putImage(picture, ClipImageFormat::jpeg, "Me", false, [&](int64_t sent, int64_t total) {
    EXPECT_EQ(total, static_cast<int64_t>(picture.size()));
    progress.push_back(sent);
  });
  main->runDue();
  EXPECT_EQ(progress, (std::vector<int64_t>{32768, 65536, 65537}));
  Bytes joined;
  for (const auto& piece : sentPicturePieces()) joined.insert(joined.end(), piece.payload.begin(), piece.payload.end());
  EXPECT_EQ(joined, picture);
}

TEST_F(ShelfConnectionTest, StopEndsFilesBeingSent) {
  goLive();
  const fs::path file = folder.root() / "long";
  writeFile(file, pattern(10 * FileChunk::payloadBytes));
  socket()->holdSends(true);
  std::optional<bool> done;
  ASSERT_TRUE(connection->putFile(file, "long", "Me", false, {}, [&](bool ok) { done = ok; }));
  connection->stop();
  EXPECT_EQ(done, false);
  main->runDue();
}

}  // namespace shelf_connection_test
}  // namespace tavrin::client
