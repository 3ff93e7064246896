#include "client/h264_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "client/stream_endpoint.h"
#include "core/clip_image.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/fake/aac_decoder.h"
#include "platform/fake/network_path_monitor.h"
#include "platform/fake/sound_output.h"
#include "platform/fake/video_renderer.h"
#include "platform/fake/web_socket_dialer.h"
#include "tests/support/function_session_observer.h"
#include "tests/support/scripted_sent.h"
#include "tests/support/temp_home.h"

namespace tavrin::client {
namespace h264_session_test {

using platform::fake::ScriptedWebSocket;
using Kind = RemoteStatus::Kind;

// A session on virtual time whose host is the test.
struct Session : ::testing::Test {
  std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make();
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main", timeline);
  std::shared_ptr<platform::fake::WebSocketDialer> dialer = std::make_shared<platform::fake::WebSocketDialer>();
  std::shared_ptr<platform::fake::NetworkPathMonitorFactory> paths =
      std::make_shared<platform::fake::NetworkPathMonitorFactory>();
  std::shared_ptr<platform::fake::VideoRenderer> renderer = std::make_shared<platform::fake::VideoRenderer>();
  std::shared_ptr<ManualQueue> audioQueue = ManualQueue::make("tavrin.audio.play", timeline);
  std::shared_ptr<platform::fake::AacDecoderFactory> decoders = std::make_shared<platform::fake::AacDecoderFactory>();
  std::shared_ptr<platform::fake::SoundOutput> output = std::make_shared<platform::fake::SoundOutput>();
  std::shared_ptr<StoredClientSettings> settings = std::make_shared<StoredClientSettings>();
  std::shared_ptr<H264Session> session;
  std::shared_ptr<test::FunctionSessionObserver> events = std::make_shared<test::FunctionSessionObserver>();
  std::vector<RemoteStatus> statuses;

  void SetUp() override {
    session =
        H264Session::make({main, std::make_shared<ManualClock>(timeline), dialer, paths, audioQueue, decoders, output},
                          ConnectionTarget{"mac.example.ts.net", 5290, "secret-token"}, settings, renderer);
    session->setObserver(events);
    events->onStatus = [this](const RemoteStatus& status) { statuses.push_back(status); };
    main->runDue();
  }

  std::shared_ptr<ScriptedWebSocket> socket() const { return dialer->last(); }
  size_t dials() const { return dialer->connections().size(); }

  void hostSays(const ServerMessage& message) {
    socket()->receiveText(message.encode().value());
    main->runDue();
  }
  void greet(HostInfo info = {}) { hostSays(ServerMessage::Hello{std::move(info)}); }

  // What the host received, as JSON objects.
  std::vector<nlohmann::json> sent(const std::shared_ptr<ScriptedWebSocket>& on) const { return test::sentJson(*on); }
  std::vector<std::string> sentNames(const std::shared_ptr<ScriptedWebSocket>& on) const {
    return test::sentNames(*on);
  }
  std::vector<nlohmann::json> sentCases(const std::string& name) const { return test::sentCases(*socket(), name); }
};

// The screen showing the session owns its listener: the session does not
// keep it alive, and goes on without it once it is gone.
TEST_F(Session, AListenerThatIsGoneIsNotKeptAliveNorCalled) {
  std::weak_ptr<test::FunctionSessionObserver> listener = events;
  events.reset();
  EXPECT_TRUE(listener.expired());
  session->connect();
  main->runDue();
  greet();
  hostSays(ServerMessage::Clipboard{"text"});
  EXPECT_TRUE(session->hostInfo().has_value());
  EXPECT_TRUE(statuses.empty());
}

TEST_F(Session, QueuedMovesBehindTheFrameInFlightMergeIntoOneSum) {
  session->connect();
  main->runDue();
  socket()->holdSends(true);
  session->send(ClientMessage::Key{});
  ASSERT_EQ(socket()->heldSends(), 1u);  // the key is in flight
  for (double d : {1.0, 2.0, 4.0}) session->send(ClientMessage::Move{d, -d});
  session->send(ClientMessage::MoveTo{0.1, 0.1});
  session->send(ClientMessage::MoveTo{0.5, 0.6});
  session->send(ClientMessage::Move{1, 1});
  while (socket()->heldSends()) {
    socket()->completeSend();
    main->runDue();
  }
  const auto messages = sent(socket());
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_TRUE(messages[0].contains("hello"));
  EXPECT_TRUE(messages[1].contains("key"));
  EXPECT_EQ(messages[2]["move"], nlohmann::json({{"dx", 7.0}, {"dy", -7.0}}));
  EXPECT_EQ(messages[3]["moveTo"], nlohmann::json({{"x", 0.5}, {"y", 0.6}}));
  EXPECT_EQ(messages[4]["move"], nlohmann::json({{"dx", 1.0}, {"dy", 1.0}}));
}

TEST_F(Session, ScrollsMergeOnlyWithoutPhasesOrWithinOneMiddlePhase) {
  using P = std::optional<ScrollPhase>;
  struct Case {
    P first, second;
    size_t scrolls;
  };
  const Case cases[] = {
      {ScrollPhase::changed, ScrollPhase::changed, 1},
      {ScrollPhase::momentumChanged, ScrollPhase::momentumChanged, 1},
      {std::nullopt, std::nullopt, 1},
      {ScrollPhase::began, ScrollPhase::changed, 2},
      {ScrollPhase::changed, ScrollPhase::momentumChanged, 2},
      {ScrollPhase::ended, ScrollPhase::ended, 2},
      {std::nullopt, ScrollPhase::changed, 2},
  };
  for (const auto& c : cases) {
    session->disconnect(true);
    session->connect();
    main->runDue();
    socket()->holdSends(true);
    session->send(ClientMessage::Key{});
    session->send(ClientMessage::Scroll{1, 2, c.first});
    session->send(ClientMessage::Scroll{3, 4, c.second});
    while (socket()->heldSends()) {
      socket()->completeSend();
      main->runDue();
    }
    const auto scrolls = sentCases("scroll");
    ASSERT_EQ(scrolls.size(), c.scrolls);
    if (c.scrolls == 1) {
      EXPECT_EQ(scrolls[0]["dx"], 4.0);
      EXPECT_EQ(scrolls[0]["dy"], 6.0);
    }
  }
}

TEST_F(Session, MessagesWithoutAConnectionAreDropped) {
  session->send(ClientMessage::Key{});
  EXPECT_EQ(dials(), 0u);
  session->connect();
  main->runDue();
  session->disconnect(true);
  session->send(ClientMessage::Text{"late"});
  main->runDue();
  EXPECT_EQ(sentNames(socket()), std::vector<std::string>{"hello"});
}

TEST_F(Session, EveryConnectionStartsWithTheGreeting) {
  settings->display = "";
  session->connect();
  main->runDue();
  auto hello = sent(socket())[0]["hello"]["_0"];
  EXPECT_EQ(hello["token"], "secret-token");
  EXPECT_EQ(hello["display"], 0);
  EXPECT_FALSE(hello.contains("cursorShapes"));
  EXPECT_EQ(hello["config"]["maxEdge"], 2560);

  session->wantsCursorShapes = true;
  settings->display = "7";
  socket()->fail();
  main->advance(0.5);
  ASSERT_EQ(dials(), 2u);
  session->send(ClientMessage::Key{});
  main->runDue();
  const auto messages = sent(socket());
  ASSERT_EQ(messages.size(), 2u);
  hello = messages[0]["hello"]["_0"];
  EXPECT_EQ(hello["cursorShapes"], true);
  EXPECT_EQ(hello["display"], 7);
  EXPECT_EQ(socket()->path(), "/ws");
  EXPECT_EQ(socket()->remoteHost(), "mac.example.ts.net");
  EXPECT_EQ(socket()->remotePort(), 5290);
  EXPECT_EQ(socket()->options().maxMessageBytes, 33554432u);
}

TEST_F(Session, ReconnectsBackOffAndStartOverAfterAGreeting) {
  session->connect();
  main->runDue();
  const double expected[] = {0.5, 1, 2, 4, 5, 5};
  for (double delay : expected) {
    const size_t before = dials();
    socket()->fail();
    main->runDue();
    EXPECT_EQ(statuses.back().kind, Kind::reconnecting);
    main->advance(delay - 0.01);
    EXPECT_EQ(dials(), before) << delay;
    main->advance(0.01);
    EXPECT_EQ(dials(), before + 1) << delay;
  }
  greet();
  EXPECT_EQ(statuses.back().kind, Kind::live);
  socket()->fail();
  main->runDue();
  main->advance(0.5);
  EXPECT_EQ(dials(), 8u);
}

TEST_F(Session, TheWatchdogKeepsFiveSecondsOfSilenceAndEndsMore) {
  session->connect();
  main->runDue();
  main->advance(5.0);
  EXPECT_TRUE(session->connected());
  EXPECT_FALSE(socket()->closeCode());
  main->advance(1.0);
  EXPECT_FALSE(session->connected());
  EXPECT_EQ(socket()->closeCode(), 1001);
  EXPECT_EQ(statuses.back().kind, Kind::reconnecting);

  // Anything from the host keeps the link.
  main->advance(0.5);
  for (int i = 0; i < 4; ++i) {
    main->advance(3.0);
    hostSays(ServerMessage::Pong{main->now()});
  }
  EXPECT_TRUE(session->connected());
}

TEST_F(Session, RefusalsStopForGoodUntilRetry) {
  struct Case {
    ServerMessage message;
    std::string text;
  };
  const Case cases[] = {
      {ServerMessage::AuthFailed{}, "合言葉が違います。デバイスの一覧から、このパソコンを追加し直してください。"},
      {ServerMessage::Replaced{}, "ほかの端末に接続が切り替わりました。タップで再接続します。"},
      {ServerMessage::Error{"stoppedByUser"}, "パソコンで画面の共有が止められました。"},
  };
  for (const auto& c : cases) {
    session->retry();
    main->runDue();
    greet();
    const size_t before = dials();
    hostSays(c.message);
    EXPECT_EQ(statuses.back(), RemoteStatus::stopped(c.text));
    EXPECT_TRUE(session->stoppedOnPurpose());
    EXPECT_EQ(socket()->closeCode(), 1001);
    session->connect();
    main->advance(60);
    EXPECT_EQ(dials(), before);
  }
  session->retry();
  EXPECT_EQ(dials(), 4u);
  EXPECT_FALSE(session->stoppedOnPurpose());
}

TEST_F(Session, OtherHostErrorsShowTheirTextAndLeaveTheConnection) {
  session->connect();
  main->runDue();
  hostSays(ServerMessage::Error{"locked"});
  EXPECT_EQ(statuses.back(), RemoteStatus::stopped(
                                 "画面がロックされています。パソコンでロックを外してから、もう一度つないでください。"));
  hostSays(ServerMessage::Error{"encoderFailed"});
  EXPECT_EQ(statuses.back(), RemoteStatus::stopped("パソコンの画面を取得できません（encoderFailed）。"));
  EXPECT_TRUE(session->connected());
  EXPECT_FALSE(session->stoppedOnPurpose());
}

TEST_F(Session, LeavingClosesWithNormalClosureAndEverythingElseWithGoingAway) {
  session->connect();
  main->runDue();
  auto first = socket();
  session->disconnect(true);
  EXPECT_EQ(first->closeCode(), 1000);
  session->connect();
  auto second = socket();
  session->disconnect(false);
  EXPECT_EQ(second->closeCode(), 1001);
  session->connect();
  auto third = socket();
  session->retry();
  EXPECT_EQ(third->closeCode(), 1001);
  const size_t reported = statuses.size();
  session->disconnect(true);  // reports nothing
  main->advance(60);
  EXPECT_EQ(statuses.size(), reported);
  EXPECT_EQ(dials(), 4u);
}

VideoFrame videoFrame(uint32_t seq, bool key) {
  VideoFrame frame;
  frame.seq = seq;
  frame.width = 640;
  frame.height = 400;
  frame.isKey = key;
  if (key) frame.parameterSets = {{0x67, 1}, {0x68, 2}};
  frame.payload = {0, 0, 0, 1, 0x65};
  return frame;
}

TEST_F(Session, EveryDecodedVideoFrameIsAcknowledgedAndNoOtherOne) {
  std::vector<std::pair<int, int>> sizes;
  events->onVideoSize = [&](int w, int h) { sizes.emplace_back(w, h); };
  session->connect();
  main->runDue();
  greet();
  // Delta frames the display cannot show still get their acknowledgement;
  // their key-frame requests go out once a second at most.
  for (uint32_t seq = 1; seq <= 4; ++seq) {
    socket()->receive(videoFrame(seq, false).encoded().value());
    main->advance(0.4);
  }
  socket()->receive({2, 0, 0});           // a video tag but cut short
  socket()->receive({9, 1, 2, 3, 4, 5});  // no video frame at all
  socket()->receive({});
  socket()->receive(videoFrame(5, true).encoded().value());
  main->runDue();

  std::vector<uint32_t> acks;
  for (const auto& ack : sentCases("ack")) acks.push_back(ack["seq"]);
  EXPECT_EQ(acks, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(sentCases("refresh").size(), 2u);  // at 0 s and at 1.2 s
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{640, 400}}));
  EXPECT_EQ(renderer->samples().size(), 1u);
}

TEST_F(Session, SoundGoesToThePlayerAsItArrivesAndTheStatisticsCarryIt) {
  std::vector<StreamStats> stats;
  events->onStats = [&](const StreamStats& s) { stats.push_back(s); };
  std::vector<bool> heard;
  events->onSoundPlaying = [&](bool playing) { heard.push_back(playing); };
  session->connect();
  main->runDue();
  greet();
  ASSERT_EQ(sentCases("audio").size(), 1u);
  auto frame = [](uint32_t seq) {
    return AudioPacket{seq, {}, {platform::fake::AacDecoderFactory::unit(0.5f)}}.encoded().value();
  };

  // The player has the frame before anything ran on the main queue.
  const auto first = frame(1);
  socket()->receive(first);
  {
    std::lock_guard lock(session->audio().statsLock);
    EXPECT_EQ(session->audio().lastArrival, main->now());
  }
  main->runDue();
  // The output started; it has no position yet, so that buffer was dropped.
  EXPECT_EQ(output->calls(), (std::vector<std::string>{"stop playing", "start", "play"}));
  output->render(480);
  main->advance(0.0207);
  socket()->receive(frame(2));
  main->runDue();
  ASSERT_EQ(output->scheduled().size(), 1u);
  EXPECT_EQ(output->scheduled()[0].at, 480 + 4800);
  EXPECT_EQ(heard, (std::vector<bool>{true}));

  main->advance(2.0);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].audioDelayMs, 121);
  EXPECT_EQ(stats[0].audioMaxGapMs, 20);
  EXPECT_EQ(stats[0].audioDropouts, 0);
  // The sound's bytes were counted on the main queue.
  EXPECT_GT(stats[0].megabitsPerSecond.value_or(0), 0);

  // Leaving shuts the player down: silence is reported at once.
  session->disconnect(true);
  main->runDue();
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  EXPECT_FALSE(output->running());
}

TEST_F(Session, PingAndPongGiveTheRoundTripAndSillyEchoesAreIgnored) {
  std::vector<StreamStats> stats;
  events->onStats = [&](const StreamStats& s) { stats.push_back(s); };
  settings->sound = false;
  session->connect();
  main->runDue();
  greet();
  main->advance(2.0);
  const auto pings = sentCases("ping");
  ASSERT_EQ(pings.size(), 1u);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_FALSE(stats[0].roundTripMs);
  EXPECT_FALSE(stats[0].audioDelayMs);
  EXPECT_EQ(stats[0].title, "自宅Wi-Fi");

  main->advance(0.25);
  hostSays(ServerMessage::Pong{pings[0]["ts"].get<double>()});
  EXPECT_EQ(session->roundTripMs(), 250);
  for (double ts : {-1e300, 1e300, main->now() + 10}) hostSays(ServerMessage::Pong{ts});
  EXPECT_EQ(session->roundTripMs(), 250);

  // The last round trip outlives a reconnect.
  socket()->fail();
  main->advance(0.5);
  EXPECT_EQ(session->roundTripMs(), 250);
}

TEST_F(Session, AMoveToACellularNetworkLowersQualitySoundAndPictures) {
  session->connect();
  main->runDue();
  greet();
  const size_t before = socket()->sentTexts().size();
  paths->setPath({false, false, true});
  main->runDue();
  auto names = sentNames(socket());
  names.erase(names.begin(), names.begin() + static_cast<long>(before));
  EXPECT_EQ(names, (std::vector<std::string>{"config", "audio", "clipboardImages"}));
  EXPECT_EQ(sentCases("config").back()["_0"]["maxEdge"], 1920);
  EXPECT_EQ(sentCases("audio").back()["kbps"], 64);
  EXPECT_EQ(sentCases("clipboardImages").back()["_0"], false);
}

TEST_F(Session, TheGreetingAnswersWithSharingPicturesSoundAndPeers) {
  settings->display = "all";
  HostInfo info;
  info.displayID = 3;
  info.displays = std::vector<DisplayInfo>{{3, 1440, 900, true, true}, {5, 1920, 1080, false, false}};
  session->connect();
  main->runDue();
  greet(info);
  EXPECT_EQ(sentNames(socket()),
            (std::vector<std::string>{"hello", "clipboardSharing", "clipboardImages", "audio", "tailnetPeers"}));
  // "all" is not offered by this host; the main display is what it shows.
  session->settingsChanged();
  settings->display = "5";
  session->settingsChanged();
  EXPECT_EQ(sentCases("display").size(), 1u);
  EXPECT_EQ(sentCases("display").back()["_0"], 5);
}

// The picture pieces the host received, as (transfer, index, count, size).
std::vector<std::tuple<uint32_t, uint16_t, uint16_t, size_t>> pieces(const ScriptedWebSocket& on) {
  std::vector<std::tuple<uint32_t, uint16_t, uint16_t, size_t>> found;
  for (const auto& message : on.sent()) {
    if (message.opcode != platform::WebSocketOpcode::binary) continue;
    const auto chunk = ClipChunk::decode(message.data);
    EXPECT_TRUE(chunk);
    if (chunk) found.emplace_back(chunk->transfer, chunk->index, chunk->count, chunk->payload.size());
  }
  return found;
}

TEST_F(Session, APictureGoesOutInPacedPiecesWithItsProgress) {
  using Piece = std::tuple<uint32_t, uint16_t, uint16_t, size_t>;
  std::vector<std::optional<double>> progress;
  events->onImageUpload = [&](std::optional<double> p) { progress.push_back(p); };
  const Bytes twoPieces(65536, 7);
  EXPECT_FALSE(session->sendClipboardImage(twoPieces, ClipImageFormat::png));  // not connected
  session->connect();
  main->runDue();
  EXPECT_FALSE(session->sendClipboardImage(twoPieces, ClipImageFormat::png));  // not greeted
  greet();

  ASSERT_TRUE(session->sendClipboardImage(twoPieces, ClipImageFormat::png));
  EXPECT_TRUE(pieces(*socket()).empty());
  timeline->advance(H264Session::imagePieceInterval);
  EXPECT_EQ(pieces(*socket()), (std::vector<Piece>{{1, 0, 2, 32768}}));
  EXPECT_EQ(progress, (std::vector<std::optional<double>>{0.5}));
  timeline->advance(H264Session::imagePieceInterval);
  EXPECT_EQ(pieces(*socket()), (std::vector<Piece>{{1, 0, 2, 32768}, {1, 1, 2, 32768}}));
  timeline->advance(1);
  // Absent after the last piece, and again when the timer stops.
  EXPECT_EQ(progress, (std::vector<std::optional<double>>{0.5, std::nullopt, std::nullopt}));
  EXPECT_EQ(pieces(*socket()).size(), 2u);

  // One piece reports only the stop.
  progress.clear();
  ASSERT_TRUE(session->sendClipboardImage(Bytes(1000, 9), ClipImageFormat::jpeg));
  timeline->advance(1);
  EXPECT_EQ(progress, (std::vector<std::optional<double>>{std::nullopt}));
  EXPECT_EQ(pieces(*socket()).back(), (Piece{2, 0, 1, 1000}));

  // A newer picture replaces the rest of one in progress, with the next transfer.
  ASSERT_TRUE(session->sendClipboardImage(Bytes(65536 + 100, 7), ClipImageFormat::png));
  timeline->advance(H264Session::imagePieceInterval);
  ASSERT_TRUE(session->sendClipboardImage(Bytes(1000, 9), ClipImageFormat::jpeg));
  timeline->advance(1);
  auto sent = pieces(*socket());
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3], (Piece{3, 0, 3, 32768}));
  EXPECT_EQ(sent[4], (Piece{4, 0, 1, 1000}));
}

TEST_F(Session, PicturesThatCannotOrMayNotGoAreNotSent) {
  session->connect();
  main->runDue();
  greet();
  EXPECT_FALSE(session->sendClipboardImage({}, ClipImageFormat::png));
  EXPECT_FALSE(session->sendClipboardImage(Bytes(10485760 + 1, 1), ClipImageFormat::png));
  settings->clipboardImages = false;
  EXPECT_FALSE(session->sendClipboardImage(Bytes(10, 1), ClipImageFormat::png));
  settings->clipboardImages = true;

  // On a cellular network pictures stop, also one on its way.
  std::vector<std::optional<double>> progress;
  events->onImageUpload = [&](std::optional<double> p) { progress.push_back(p); };
  ASSERT_TRUE(session->sendClipboardImage(Bytes(100000, 1), ClipImageFormat::png));
  timeline->advance(H264Session::imagePieceInterval);
  paths->setPath({false, false, true});
  main->runDue();
  timeline->advance(1);
  EXPECT_EQ(pieces(*socket()).size(), 1u);
  EXPECT_EQ(progress.back(), std::nullopt);
  EXPECT_FALSE(session->sendClipboardImage(Bytes(10, 1), ClipImageFormat::png));
  // Unless the settings send them on any network.
  settings->skipImagesWhenExpensive = false;
  EXPECT_TRUE(session->sendClipboardImage(Bytes(10, 1), ClipImageFormat::png));
}

TEST_F(Session, CursorShapesAreCheckedBeforeTheyAreShown) {
  std::vector<CursorShapeImage> shown;
  events->onCursorShape = [&](const CursorShapeImage& shape) { shown.push_back(shape); };
  session->connect();
  main->runDue();
  const std::string png = base64::encode(Bytes{0x89, 'P', 'N', 'G'});
  hostSays(ServerMessage::CursorShape{"arrow", png, 32, 32, -3, 500});
  hostSays(ServerMessage::CursorShape{"arrow", std::nullopt, 256.5, 32, 0, 0});
  hostSays(ServerMessage::CursorShape{"arrow", std::nullopt, 1e300, 1e300, 0, 0});
  hostSays(ServerMessage::CursorShape{"ibeam", "not base64!", 16, 16, 0, 0});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].hotX, 0);
  EXPECT_EQ(shown[0].hotY, 32);
  EXPECT_EQ(shown[0].png, (Bytes{0x89, 'P', 'N', 'G'}));

  // The largest picture is cached, one byte more is not; at most 256 shapes.
  hostSays(ServerMessage::CursorShape{"big", base64::encode(Bytes(CursorShapeImage::maxBytes, 1)), 8, 8, 0, 0});
  hostSays(ServerMessage::CursorShape{"huge", base64::encode(Bytes(CursorShapeImage::maxBytes + 1, 1)), 8, 8, 0, 0});
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back().id, "big");
  for (int i = 0; session->cursorShapes().size() < 256; ++i)
    hostSays(ServerMessage::CursorShape{"n" + std::to_string(i), png, 8, 8, 0, 0});
  const size_t before = shown.size();
  hostSays(ServerMessage::CursorShape{"one-too-many", png, 8, 8, 0, 0});
  EXPECT_EQ(shown.size(), before);
  // Each connection starts with an empty cache.
  socket()->fail();
  main->advance(0.5);
  EXPECT_TRUE(session->cursorShapes().empty());
}

TEST_F(Session, TheJapaneseInputStateIsToldOnlyWhenItChanges) {
  std::vector<std::optional<bool>> told;
  events->onInputJapanese = [&](std::optional<bool> japanese) { told.push_back(japanese); };
  session->connect();
  main->runDue();
  for (bool japanese : {true, true, false}) hostSays(ServerMessage::InputJapanese{japanese});
  EXPECT_EQ(session->inputJapanese(), false);
  socket()->fail();
  main->advance(0.5);  // the next connection knows nothing yet
  EXPECT_EQ(told, (std::vector<std::optional<bool>>{true, false, std::nullopt}));
  EXPECT_EQ(session->inputJapanese(), std::nullopt);
}

TEST_F(Session, AHostThatWouldMoveTheURLIsNotDialled) {
  for (const char* host : {"evil.example/x?", "user@evil.example", "a?b", "a#b", "", "a\\b"})
    EXPECT_FALSE(StreamEndpoint::make(host, 5290)) << host;
  EXPECT_EQ(StreamEndpoint::make("::1", 5290), std::nullopt);  // an IPv6 address needs brackets in a URL
  const auto v6 = StreamEndpoint::make("[::1]", 5290);
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->url, "ws://[::1]:5290/ws");

  // A dial host that does not make a URL falls back to the target's own host.
  session->dialHost = "evil.example/steal?";
  session->connect();
  ASSERT_EQ(dials(), 1u);
  EXPECT_EQ(socket()->remoteHost(), "mac.example.ts.net");

  auto otherDialer = std::make_shared<platform::fake::WebSocketDialer>();
  auto bad = H264Session::make(
      {main, std::make_shared<ManualClock>(timeline), otherDialer, nullptr, nullptr, nullptr, nullptr},
      ConnectionTarget{"x@evil.example", 5290, "t"}, settings, renderer);
  bad->connect();
  main->advance(30);
  EXPECT_TRUE(otherDialer->connections().empty());
}

TEST_F(Session, PicturesFromTheHostAssembleOnceWhateverTheOrderOfTheirPieces) {
  std::vector<ClipPicture> pictures;
  events->onClipboardImage = [&](const Bytes& data, ClipImageFormat format) { pictures.push_back({data, format}); };
  session->connect();
  main->runDue();
  greet();
  Bytes picture(2 * 32768 + 5);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 13);
  const auto chunks = ClipImage::chunks(picture, ClipImageFormat::jpeg, 7);
  ASSERT_EQ(chunks.size(), 3u);
  socket()->receive(chunks[2].encoded());
  socket()->receive(chunks[0].encoded());
  socket()->receive(chunks[0].encoded());                 // a repeat
  socket()->receive({ClipChunk::tag, 7, 0, 0, 0, 1, 0});  // cut short
  socket()->receive(chunks[1].encoded());
  main->runDue();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0], (ClipPicture{picture, ClipImageFormat::jpeg}));
  // A piece once the picture is whole starts nothing that completes.
  socket()->receive(chunks[1].encoded());
  main->runDue();
  EXPECT_EQ(pictures.size(), 1u);

  // A connection that goes forgets the half picture it carried.
  const auto next = ClipImage::chunks(picture, ClipImageFormat::png, 8);
  socket()->receive(next[0].encoded());
  socket()->receive(next[1].encoded());
  main->runDue();
  socket()->fail();
  main->advance(0.5);
  greet();
  socket()->receive(next[2].encoded());
  main->runDue();
  EXPECT_EQ(pictures.size(), 1u);
}

TEST_F(Session, TheDisplayListGivesChoicesTheShownKeyAndWhatIsAskedFor) {
  constexpr uint32_t all = 4294967295u;
  const std::vector<std::string> allDisplays{"allDisplays"};
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::optional<std::vector<std::string>> actions;
    std::optional<uint32_t> displayID;
    std::string remembered;
    std::vector<DisplayChoice> choices;
    std::string current;
    std::vector<uint32_t> asked;
  };
  const Case cases[] = {
      {"one display offers nothing", {{1, 1440, 900, true, true}}, allDisplays, 1, "", {}, "1", {}},
      {"two with allDisplays offer all first",
       {{1, 1440, 900, true, true}, {2, 1920, 1080, false, false}},
       allDisplays,
       all,
       "all",
       {{"all", "すべて並べて表示"},
        {"1", "内蔵ディスプレイ  1440×900（メイン）"},
        {"2", "外部ディスプレイ 1  1920×1080"}},
       "all",
       {}},
      {"externals are numbered around the built-in one, sizes toward zero",
       {{5, 2560, 1440, true, false}, {1, 1512.9, 982.5, false, true}, {9, 1920, 1080, false, false}},
       std::nullopt,
       5,
       "9",
       {{"5", "外部ディスプレイ 1  2560×1440（メイン）"},
        {"1", "内蔵ディスプレイ  1512×982"},
        {"9", "外部ディスプレイ 2  1920×1080"}},
       "5",
       {9}},
      {"a size beyond the integers leaves the name alone; without a shown id the main one is current",
       {{1, 1e300, 900, true, true}, {2, 1920, -5e10, false, false}},
       std::nullopt,
       std::nullopt,
       "",
       {{"1", "内蔵ディスプレイ（メイン）"}, {"2", "外部ディスプレイ 1"}},
       "1",
       {1}},
      {"a remembered display the host lacks is not asked for",
       {{1, 1440, 900, true, true}, {3, 1920, 1080, false, false}},
       allDisplays,
       1,
       "2",
       {{"all", "すべて並べて表示"},
        {"1", "内蔵ディスプレイ  1440×900（メイン）"},
        {"3", "外部ディスプレイ 1  1920×1080"}},
       "1",
       {}},
      {"all is not asked of a host that does not offer it",
       {{1, 1440, 900, true, true}, {3, 1920, 1080, false, false}},
       std::nullopt,
       1,
       "all",
       {{"1", "内蔵ディスプレイ  1440×900（メイン）"}, {"3", "外部ディスプレイ 1  1920×1080"}},
       "1",
       {}},
  };
  EXPECT_TRUE(session->displayChoices().empty());
  EXPECT_EQ(session->currentDisplayKey(), "");
  for (const auto& c : cases) {
    settings->display = "";
    session->disconnect(true);
    session->connect();
    main->runDue();
    HostInfo info;
    info.displays = c.displays;
    info.actions = c.actions;
    info.displayID = c.displayID;
    greet(info);
    EXPECT_EQ(session->displayChoices(), c.choices) << c.name;
    EXPECT_EQ(session->currentDisplayKey(), c.current) << c.name;
    settings->display = c.remembered;
    session->settingsChanged();
    std::vector<uint32_t> asked;
    for (const auto& display : sentCases("display")) asked.push_back(display["_0"]);
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

TEST_F(Session, AFitGoesOutOnlyWhenItsDesktopChanges) {
  const FitSize phone{390, 844, 3};
  session->setFit(phone);  // stored only
  session->connect();
  main->runDue();
  EXPECT_EQ(sent(socket())[0]["hello"]["_0"]["fit"],
            nlohmann::json({{"width", 390.0}, {"height", 844.0}, {"scale", 3.0}}));
  HostInfo info;
  info.actions = std::vector<std::string>{std::string(HostInfo::fitDesktop)};
  greet(info);
  EXPECT_TRUE(session->canFit());
  EXPECT_TRUE(sentCases("fit").empty());  // the greeting carried it
  ASSERT_TRUE(phone.sameDesktop(FitSize{390, 846, 3}));
  session->setFit(FitSize{390, 846, 3});  // the same desktop, within 4 points
  main->runDue();
  EXPECT_TRUE(sentCases("fit").empty());
  session->setFit(FitSize{1024, 768, 2});
  main->runDue();
  session->setFit(std::nullopt);
  main->runDue();
  session->setFit(std::nullopt);
  main->runDue();
  const auto fits = sentCases("fit");
  ASSERT_EQ(fits.size(), 2u);
  EXPECT_EQ(fits[0]["_0"]["width"], 1024.0);
  EXPECT_FALSE(fits[1].contains("_0"));

  // A host that cannot fit hears nothing, but the wish is kept.
  greet(HostInfo{});
  session->setFit(phone);
  main->runDue();
  EXPECT_EQ(sentCases("fit").size(), 2u);
  EXPECT_EQ(session->fitSize(), phone);
}

TEST_F(Session, TheCurtainIsAskedForOnceAndAgainAfterEachGreeting) {
  HostInfo curtained;
  curtained.actions = std::vector<std::string>{"curtain"};
  session->connect();
  main->runDue();
  greet(curtained);
  for (bool blockInput : {false, false, true}) {
    session->setCurtain(true, blockInput);
    main->runDue();
  }
  auto curtains = sentCases("curtain");
  ASSERT_EQ(curtains.size(), 2u);
  EXPECT_EQ(curtains[0], nlohmann::json({{"on", true}, {"blockInput", false}}));
  EXPECT_EQ(curtains[1], nlohmann::json({{"on", true}, {"blockInput", true}}));

  // The wish survives a reconnect; a host without the curtain gets nothing.
  socket()->fail();
  main->advance(0.5);
  greet(curtained);
  EXPECT_EQ(sentCases("curtain"), (std::vector<nlohmann::json>{{{"on", true}, {"blockInput", true}}}));
  socket()->fail();
  main->advance(1);
  greet(HostInfo{});
  session->setCurtain(false, false);
  main->runDue();
  EXPECT_TRUE(sentCases("curtain").empty());
  EXPECT_EQ(session->curtainWish(), (std::pair<bool, bool>{false, false}));
}

TEST_F(Session, AHostPauseIsEchoedAndStopsTheSound) {
  std::vector<bool> paused;
  events->onSoundPaused = [&](bool p) { paused.push_back(p); };
  session->connect();
  main->runDue();
  greet();
  const size_t before = socket()->sentTexts().size();
  hostSays(ServerMessage::SoundPaused{true});
  hostSays(ServerMessage::SoundPaused{true});
  auto messages = sent(socket());
  messages.erase(messages.begin(), messages.begin() + static_cast<long>(before));
  EXPECT_EQ(messages, (std::vector<nlohmann::json>{{{"soundPaused", {{"_0", true}}}}, {{"audio", {{"kbps", 0}}}}}));
  EXPECT_EQ(paused, std::vector<bool>{true});

  // A paused session says so again after the next greeting.
  socket()->fail();
  main->advance(0.5);
  greet();
  EXPECT_EQ(sentNames(socket()),
            (std::vector<std::string>{"hello", "clipboardSharing", "clipboardImages", "soundPaused", "tailnetPeers"}));
  session->setSoundPaused(false);
  main->runDue();
  EXPECT_EQ(sentCases("soundPaused").back()["_0"], false);
  EXPECT_GT(sentCases("audio").back()["kbps"].get<int>(), 0);
}

TEST_F(Session, HushingNeverTurnsOnPlaybackWhileTheRateIsZero) {
  auto frame = [](uint32_t seq) {
    return AudioPacket{seq, {}, {platform::fake::AacDecoderFactory::unit(0.5f)}}.encoded().value();
  };
  auto started = [&] {
    const auto calls = output->calls();
    return std::find(calls.begin(), calls.end(), "start") != calls.end();
  };
  settings->sound = false;
  session->connect();
  main->runDue();
  greet();
  session->setSoundHushed(true);
  session->setSoundHushed(false);
  socket()->receive(frame(1));
  main->runDue();
  EXPECT_FALSE(started());
  EXPECT_TRUE(sentCases("audio").empty());

  // Hushed with sound on: the stream flows but nothing plays until unhushed.
  session->setSoundHushed(true);
  settings->sound = true;
  session->settingsChanged();
  main->runDue();
  EXPECT_EQ(sentCases("audio").size(), 1u);
  socket()->receive(frame(2));
  main->runDue();
  EXPECT_FALSE(started());
  session->setSoundHushed(false);
  socket()->receive(frame(3));
  main->runDue();
  EXPECT_TRUE(started());
}

TEST_F(Session, AMessageTooLargeForTheHostIsDroppedAlone) {
  LogCapture log;
  session->connect();
  main->runDue();
  greet();
  // A clipboard message of exactly the host's limit goes; one byte more does not.
  const std::string overhead = ClientMessage(ClientMessage::Clipboard{""}).encode().value();
  const std::string fits(65536 - overhead.size(), 'a');
  for (const auto& text : {fits, fits + "b"}) session->send(ClientMessage::Clipboard{text});
  session->send(ClientMessage::Key{12, true, false});
  main->runDue();
  const auto texts = socket()->sentTexts();
  EXPECT_EQ(texts[texts.size() - 2].size(), 65536u);
  EXPECT_EQ(sentCases("clipboard").size(), 1u);
  EXPECT_EQ(sentNames(socket()).back(), "key");
  EXPECT_TRUE(session->connected());
  EXPECT_TRUE(log.contains("session: dropped a clipboard message of 65537 bytes"));
  EXPECT_FALSE(log.contains("aaaa"));
}

TEST_F(Session, AWriteStalledForMoreThanTenSecondsReconnects) {
  session->connect();
  main->runDue();
  greet();
  socket()->holdSends(true);
  session->send(ClientMessage::Key{12, true, false});
  // The host keeps talking, so only the stalled write can end the connection.
  for (int second = 1; second <= 10; ++second) {
    main->advance(1);
    hostSays(ServerMessage::Pong{0});
  }
  EXPECT_TRUE(session->connected());
  main->advance(1);
  EXPECT_FALSE(session->connected());
  EXPECT_EQ(socket()->closeCode(), 1001);
  EXPECT_EQ(statuses.back().kind, Kind::reconnecting);
  main->advance(0.5);
  EXPECT_EQ(dials(), 2u);
}

// A link that takes `bytesPerSecond` of what the session writes (0: a dead
// one), for `seconds` of virtual time or until the session drops it, while
// the host keeps talking. Returns the seconds it ran.
double slowUplink(Session& t, double bytesPerSecond, double seconds) {
  constexpr int stepsPerSecond = 100;
  const auto socket = t.socket();
  socket->holdSends(true);
  double budget = 0;
  int step = 0;
  for (; step < seconds * stepsPerSecond && t.session->connected(); ++step) {
    t.main->advance(1.0 / stepsPerSecond);
    if (step % stepsPerSecond == 0) t.hostSays(ServerMessage::Pong{0});
    budget += bytesPerSecond / stepsPerSecond;
    while (socket->heldSends() && budget >= double(socket->oldestHeldBytes())) {
      budget -= double(socket->oldestHeldBytes());
      socket->completeSend();
      t.main->runDue();
    }
    if (!socket->heldSends()) budget = 0;  // an idle link saves nothing up
  }
  return double(step) / stepsPerSecond;
}

TEST_F(Session, APictureOnASlowUplinkArrivesWhileADeadLinkIsStillCaught) {
  session->connect();
  main->runDue();
  greet();
  std::vector<std::optional<double>> progress;
  events->onImageUpload = [&](std::optional<double> p) { progress.push_back(p); };

  // 1 MB at 60 kB/s: some 17 s, longer than a write may stall, yet the
  // link takes something all the time.
  ASSERT_TRUE(session->sendClipboardImage(Bytes(1000000, 3), ClipImageFormat::png));
  slowUplink(*this, 60000, 25);
  EXPECT_TRUE(session->connected());
  EXPECT_EQ(dials(), 1u);
  EXPECT_EQ(pieces(*socket()).size(), 31u);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::nullopt);
  // The session's own messages went out between the pieces, not behind them all.
  EXPECT_GE(sentCases("ping").size(), 10u);

  // The link dies in the middle of the next picture: caught by the stall rule.
  ASSERT_TRUE(session->sendClipboardImage(Bytes(1000000, 4), ClipImageFormat::png));
  slowUplink(*this, 60000, 3);
  const double ran = slowUplink(*this, 0, 30);
  EXPECT_FALSE(session->connected());
  EXPECT_GT(ran, H264Session::writeStallLimit - 1);
  EXPECT_LE(ran, H264Session::writeStallLimit + 2);
  EXPECT_EQ(statuses.back().kind, Kind::reconnecting);
}

TEST_F(Session, TheAnswerTimeReachesTheStatisticsAndTheReportFile) {
  tavrin::test::TempHome home;
  const auto documents = home.root() / "Documents";
  session = H264Session::make(
      {main, std::make_shared<ManualClock>(timeline), dialer, paths, audioQueue, decoders, output, documents},
      ConnectionTarget{"mac.example.ts.net", 5290, "secret-token"}, settings, renderer);
  session->setObserver(events);
  std::vector<StreamStats> stats;
  events->onStats = [&](const StreamStats& s) { stats.push_back(s); };
  settings->latencyLog = true;
  session->connect();
  main->runDue();
  HostInfo info;
  info.os = "../../x";
  greet(info);
  main->advance(1);
  session->send(ClientMessage::Key{12, true, false});
  main->advance(0.125);
  socket()->receive(videoFrame(1, true).encoded().value());
  main->advance(0.875);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].answerMs, 125);
  EXPECT_FALSE(stats[0].stallMs);

  // The host's label stays inside the report folder.
  const auto folder = documents / "latency";
  std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(folder), {});
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name.ends_with("-.._.._x.txt")) << name;
  std::ifstream file(files[0]);
  std::string first;
  std::getline(file, first);
  EXPECT_TRUE(first.starts_with(".._.._x ")) << first;

  // Nothing new measured: no new file.
  std::filesystem::remove(files[0]);
  main->advance(2);
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_FALSE(stats[1].answerMs);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace h264_session_test
}  // namespace tavrin::client
