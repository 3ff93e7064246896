#include "hostkit/stream/stream_wiring.h"

#include <gtest/gtest.h>

#include "core/audio_packet.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "core/video_frame.h"
#include "core/weak_call.h"
#include "hostkit/session/admission.h"
#include "platform/fake/cursor_source.h"
#include "platform/fake/web_socket.h"
#include "tests/support/function_events.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace stream_wiring_test {

using platform::WebSocketOpcode;
using tavrin::ClientMessage;
using tavrin::ServerMessage;
using FakeConnection = platform::fake::WebSocketConnection;
using Bytes = std::vector<uint8_t>;

const std::string token = "abcdefghijklmnopqrstuvwxyz012345";

tavrin::VideoFrame videoFrame(size_t payload, bool key = false) {
  tavrin::VideoFrame frame;
  frame.width = 640;
  frame.height = 360;
  frame.isKey = key;
  frame.payload.assign(payload, 0x55);
  return frame;
}

tavrin::AudioPacket audioPacket() {
  tavrin::AudioPacket packet;
  packet.cookie = {0x11, 0x90};
  packet.units = {Bytes(8, 1)};
  return packet;
}

// A fit that only remakes the display and starts the stream again, as the
// fit control does; its state is the test's to set.
struct RemakingFit final : SessionFit {
  State& edit() { return state_; }
  void apply(const std::shared_ptr<Peer>& peer, bool force, bool modesOnly) override {
    if (force) remake(peer, modesOnly);
  }
  std::function<void(const std::shared_ptr<Peer>&, bool modesOnly)> remake;
};

// The server, the session and the wiring on manual queues and the in-memory
// network; the capture is a recording stand-in whose handlers the test calls
// as the capture's threads would.
struct WiringFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<tavrin::ManualClock> clock = std::make_shared<tavrin::ManualClock>(timeline);
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::shared_ptr<tavrin::test::RecordingScreen> screen = std::make_shared<tavrin::test::RecordingScreen>();
  std::shared_ptr<platform::fake::CursorSource> cursors = std::make_shared<platform::fake::CursorSource>();
  std::shared_ptr<RemoteServer> server;
  std::shared_ptr<DeviceSession> session;
  std::shared_ptr<Admission> admission;
  std::shared_ptr<StreamWiring> wiring;
  std::shared_ptr<RemakingFit> fit = std::make_shared<RemakingFit>();
  std::shared_ptr<tavrin::test::FunctionEvents> events = std::make_shared<tavrin::test::FunctionEvents>();
  tavrin::LogCapture log;
  std::optional<platform::Point> pointer = platform::Point{0.5, 0.25};
  int cursorReads = 0;
  std::vector<bool> sounds;
  std::vector<std::pair<bool, bool>> fits;  // force, modesOnly

  void SetUp() override {
    RemoteServer::Setup setup;
    setup.tailscaleAddress = [] { return std::optional<std::string>("100.64.0.1"); };
    server = RemoteServer::make({queue, main, clock, network, events}, std::move(setup));
    tavrin::HostInfo info;
    info.displayWidth = 1440;
    events->onSound = [this](bool on) { sounds.push_back(on); };
    session = DeviceSession::make(
        {server, screen, nullptr, {}, nullptr, nullptr, queue, [info] { return info; }, [] { return true; }});
    admission = Admission::make({server,
                                 [] { return std::optional<std::string>(token); },
                                 nullptr,
                                 tavrin::weakly(session, &DeviceSession::admit),
                                 {}});
    wiring = StreamWiring::make({server, session, [info] { return info; },
                                 [this] {
                                   ++cursorReads;
                                   return pointer;
                                 },
                                 CursorShapeWatcher::make(cursors, main)});
    fit->remake = [this](const std::shared_ptr<Peer>& peer, bool modesOnly) {
      fits.emplace_back(true, modesOnly);
      fit->edit().lastChange = clock->uptime();
      screen->stop();
      wiring->startStream(peer, *wiring->state().config, 1);
    };
    session->use(fit);
    server->start();
    queue->runDue();
  }
  void TearDown() override {
    queue->post([this] { server->stop(); });
    queue->runDue();
  }

  void say(const std::shared_ptr<FakeConnection>& client, const ClientMessage& message) {
    const auto text = *message.encode();
    client->send(Bytes(text.begin(), text.end()), WebSocketOpcode::text);
    run();
  }
  std::shared_ptr<FakeConnection> device(bool shapes = false) {
    auto client = network->connect("100.64.0.1", "100.64.0.2");
    client->start(queue, {});
    tavrin::ClientHello hello;
    hello.token = token;
    hello.config = {1920, 8, 30};
    if (shapes) hello.cursorShapes = true;
    say(client, ClientMessage::Hello{hello});
    return client;
  }
  void run() { timeline->runDue(); }
  void advance(double seconds) { timeline->advance(seconds); }
  // The capture's callbacks, from "its" thread: they only post.
  void deliverFrame(const tavrin::VideoFrame& frame) { screen->frameHandler()(frame); }
  void deliverError(const std::string& word) { screen->errorHandler()(word); }

  static std::vector<std::string> kinds(const std::shared_ptr<FakeConnection>& client) {
    std::vector<std::string> found;
    for (const auto& message : client->received()) {
      if (message.opcode == WebSocketOpcode::binary) {
        found.push_back("binary" + std::to_string(message.data.empty() ? -1 : message.data[0]));
        continue;
      }
      auto decoded = ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
      found.emplace_back(decoded ? decoded->caseName() : "?");
    }
    return found;
  }
  static std::vector<ServerMessage> texts(const std::shared_ptr<FakeConnection>& client, std::string_view kind) {
    std::vector<ServerMessage> found;
    for (const auto& message : client->received()) {
      if (message.opcode != WebSocketOpcode::text) continue;
      auto decoded = ServerMessage::decode(std::string(message.data.begin(), message.data.end()));
      if (decoded && decoded->caseName() == kind) found.push_back(*decoded);
    }
    return found;
  }
  size_t count(const std::vector<std::string>& calls, const std::string& prefix) {
    size_t n = 0;
    for (const auto& call : calls) n += call.rfind(prefix, 0) == 0;
    return n;
  }
};

TEST_F(WiringFixture, FramesAndPacketsGoToTheActiveDeviceOnTheDirectPath) {
  auto client = device();
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"drawPointer", "start 1920 30 8.00", "audio 0 (no handler)"}));
  screen->clear();
  say(client, ClientMessage::Audio{128});
  EXPECT_EQ(screen->calls(), std::vector<std::string>{"audio 128"});

  const auto frame = videoFrame(1000, true);
  deliverFrame(frame);
  screen->packetHandler()(audioPacket());
  run();
  const auto& received = client->received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[received.size() - 2].opcode, WebSocketOpcode::binary);
  EXPECT_EQ(tavrin::VideoFrame::decode(received[received.size() - 2].data), frame);
  EXPECT_EQ(tavrin::AudioPacket::decode(received.back().data), audioPacket());
  EXPECT_EQ(wiring->state().framesSinceStart, 1);
}

TEST_F(WiringFixture, FramesAndErrorsOfADeviceThatLeftGoNowhere) {
  auto client = device();
  auto handler = screen->frameHandler();
  auto errors = screen->errorHandler();
  client->sendCloseFrame(1000);
  run();
  ASSERT_EQ(server->active(), nullptr);
  const auto before = client->received().size();
  handler(videoFrame(100));
  errors("screenRecordingDenied");
  run();
  EXPECT_EQ(client->received().size(), before);
  EXPECT_EQ(wiring->state().framesSinceStart, 0);

  // A new device does not receive what the old stream still delivers.
  auto next = device();
  const auto nextBefore = next->received().size();
  handler(videoFrame(100));
  run();
  EXPECT_EQ(next->received().size(), nextBefore);
}

TEST_F(WiringFixture, SoundOffTurnsTheCaptureSoundOffAndReportsOnce) {
  auto client = device();
  say(client, ClientMessage::Audio{96});
  EXPECT_EQ(sounds, std::vector<bool>{true});
  screen->clear();
  say(client, ClientMessage::Audio{0});
  EXPECT_EQ(screen->calls(), std::vector<std::string>{"audio 0 (no handler)"});
  EXPECT_EQ(sounds, (std::vector<bool>{true, false}));
  say(client, ClientMessage::Audio{0});
  EXPECT_EQ(sounds, (std::vector<bool>{true, false}));

  // Sound that was on goes off with the device.
  say(client, ClientMessage::Audio{64});
  client->sendCloseFrame(1000);
  run();
  EXPECT_EQ(sounds, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(wiring->soundReported());
}

TEST_F(WiringFixture, CaptureStoppedRestartsOnceThenReachesTheDeviceAsError) {
  auto client = device();
  screen->clear();
  const auto hellos = texts(client, "hello").size();
  deliverError("captureStopped");
  run();
  advance(0.9);
  EXPECT_TRUE(screen->calls().empty());
  advance(0.1);
  EXPECT_EQ(screen->calls(), (std::vector<std::string>{"stop", "start 1920 30 8.00", "audio 0 (no handler)"}));
  EXPECT_EQ(texts(client, "hello").size(), hellos + 1);
  EXPECT_TRUE(log.contains("restarting the capture after it stopped"));

  advance(2);  // 3 s after the first report
  deliverError("captureStopped");
  run();
  advance(2);
  EXPECT_EQ(count(screen->calls(), "start"), 1u);
  auto errors = texts(client, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], ServerMessage(tavrin::server_messages::Error{"captureStopped"}));

  // More than 10 s after the restart, a stop restarts again.
  advance(8);
  deliverError("captureStopped");
  run();
  advance(1);
  EXPECT_EQ(count(screen->calls(), "start"), 2u);
}

TEST_F(WiringFixture, OtherErrorsGoToTheDeviceAtOnce) {
  auto client = device();
  screen->clear();
  deliverError("screenRecordingDenied");
  run();
  auto errors = texts(client, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], ServerMessage(tavrin::server_messages::Error{"screenRecordingDenied"}));
  advance(5);
  EXPECT_TRUE(screen->calls().empty());
}

TEST_F(WiringFixture, RestartIsDroppedWhenTheDeviceLeavesMeanwhile) {
  auto client = device();
  deliverError("captureStopped");
  run();
  client->sendCloseFrame(1000);
  run();
  screen->clear();
  advance(1);
  EXPECT_EQ(count(screen->calls(), "start"), 0u);
  EXPECT_FALSE(log.contains("restarting the capture"));
}

TEST_F(WiringFixture, TrafficLineEveryFiveSecondsOnlyWithSound) {
  auto client = device();
  say(client, ClientMessage::Audio{128});
  deliverFrame(videoFrame(10));  // opens the first window
  run();
  // In one window: 1,250,000 bytes of video with a largest frame of 40,960
  // bytes, and 250 packets, the last of which closes the window.
  const size_t overhead = videoFrame(0).encoded()->size();
  for (size_t sent = 0; sent < 1250000;) {
    const size_t next = std::min<size_t>(sent == 0 ? 40960 : 40000, 1250000 - sent);
    deliverFrame(videoFrame(next - overhead));
    sent += next;
  }
  for (int i = 0; i < 249; ++i) screen->packetHandler()(audioPacket());
  run();
  advance(4.9);
  EXPECT_EQ(log.count("traffic: "), 0u);
  advance(0.1);
  screen->packetHandler()(audioPacket());
  run();
  EXPECT_EQ(log.count("traffic: "), 1u);
  EXPECT_TRUE(log.contains("traffic: video 2000kbps, largest frame 40KB, audio 250 packets"));

  // Sound off: the window still starts anew, but no line.
  say(client, ClientMessage::Audio{0});
  advance(5);
  deliverFrame(videoFrame(10));
  run();
  advance(5);
  deliverFrame(videoFrame(10));
  run();
  EXPECT_EQ(log.count("traffic: "), 1u);
}

TEST_F(WiringFixture, NoPictureCheckOnlyNearAFitChange) {
  fit->edit().lastChange = clock->uptime() - 20;
  auto client = device();
  screen->clear();
  advance(10);
  EXPECT_TRUE(screen->calls().empty());
  EXPECT_FALSE(log.contains("fit: "));
}

TEST_F(WiringFixture, NoPictureRestartsOnceThenRemakesTheFitTwiceThenGivesUp) {
  fit->edit().lastChange = clock->uptime() - 3;
  fit->edit().applied = tavrin::FitSize{};
  auto client = device();
  screen->clear();
  advance(2.5);
  EXPECT_EQ(log.count("fit: no picture after the displays changed; starting the capture again"), 1u);
  EXPECT_EQ(count(screen->calls(), "stop"), 1u);
  EXPECT_EQ(count(screen->calls(), "start"), 1u);
  advance(2.5);
  EXPECT_EQ(log.count("fit: still no picture; making the virtual display again"), 1u);
  EXPECT_EQ(fits, (std::vector<std::pair<bool, bool>>{{true, false}}));
  // The remade fit starts the stream again: one more restart, then the
  // display's modes, then nothing more.
  advance(5);
  EXPECT_EQ(log.count("fit: still no picture; using the display's modes"), 1u);
  EXPECT_EQ(fits, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));
  advance(30);
  EXPECT_EQ(fits.size(), 2u);
  EXPECT_EQ(log.count("fit: still no picture; "), 2u);
  EXPECT_EQ(log.count("fit: no picture after the displays changed"), 3u);
}

TEST_F(WiringFixture, AFrameAfterTheStartCancelsTheNoPictureCheck) {
  fit->edit().lastChange = clock->uptime() - 3;
  fit->edit().applied = tavrin::FitSize{};
  auto client = device();
  advance(5);  // a restart, then one remake of the fit
  ASSERT_EQ(wiring->fitRemakes(), 1);
  screen->clear();
  advance(1);
  deliverFrame(videoFrame(10));
  run();
  EXPECT_EQ(wiring->fitRemakes(), 0);
  advance(10);
  EXPECT_TRUE(screen->calls().empty());
}

TEST_F(WiringFixture, IdlePointerSendsOneCursorAndPollsAtThirtyHertz) {
  auto client = device();
  EXPECT_EQ(texts(client, "cursor").size(), 1u);
  const int reads = cursorReads;
  advance(1);
  EXPECT_NEAR(cursorReads - reads, 30, 1);
  EXPECT_EQ(texts(client, "cursor").size(), 1u);

  pointer = platform::Point{0.75, 0.25};
  advance(1.0 / 30);
  pointer.reset();  // unreadable: nothing sent, the last position kept
  advance(0.5);
  pointer = platform::Point{0.75, 0.25};
  advance(0.5);
  const auto cursors = texts(client, "cursor");
  ASSERT_EQ(cursors.size(), 2u);
  EXPECT_EQ(cursors[1], ServerMessage(tavrin::server_messages::Cursor{0.75, 0.25}));

  // A new device gets the position at once, though it did not change.
  client->sendCloseFrame(1000);
  run();
  const int afterLeaving = cursorReads;
  advance(1);
  EXPECT_EQ(cursorReads, afterLeaving);
  auto next = device();
  EXPECT_EQ(texts(next, "cursor").size(), 1u);
}

std::shared_ptr<platform::CursorImage> cursorImage(uint64_t id, uint8_t shade) {
  auto image = std::make_shared<platform::CursorImage>();
  image->id = id;
  image->width = image->height = 8;
  image->pixels.assign(8 * 8 * 4, shade);
  for (size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
  return image;
}

TEST_F(WiringFixture, StoppingTheServerStopsThePointerUpdates) {
  auto client = device(true);
  queue->post([this] { server->stop(); });
  run();
  const int afterStop = cursorReads;
  const size_t shapesBefore = texts(client, "cursorShape").size();
  advance(1);
  cursors->setCursor(cursorImage(3, 40));
  run();
  EXPECT_EQ(cursorReads, afterStop);
  EXPECT_EQ(texts(client, "cursorShape").size(), shapesBefore);
}

TEST_F(WiringFixture, ShapesAreSentWithTheirPictureOncePerIdentifierAndDevice) {
  const auto arrow = cursorImage(1, 10);
  const auto hand = cursorImage(2, 200);
  cursors->setCursor(arrow);
  auto client = device(true);
  cursors->setCursor(hand);
  advance(CursorShapeWatcher::interval);
  cursors->setCursor(arrow);
  advance(CursorShapeWatcher::interval);
  auto shapes = texts(client, "cursorShape");
  ASSERT_EQ(shapes.size(), 3u);
  const auto& first = std::get<tavrin::server_messages::CursorShape>(shapes[0].value);
  const auto& again = std::get<tavrin::server_messages::CursorShape>(shapes[2].value);
  EXPECT_TRUE(first.png);
  EXPECT_TRUE(std::get<tavrin::server_messages::CursorShape>(shapes[1].value).png);
  EXPECT_EQ(again.id, first.id);
  EXPECT_FALSE(again.png);

  // The next device asked for no shapes: the watcher stopped with the last one.
  client->sendCloseFrame(1000);
  run();
  auto plain = device(false);
  cursors->setCursor(hand);
  advance(1);
  EXPECT_TRUE(texts(plain, "cursorShape").empty());
  EXPECT_EQ(texts(client, "cursorShape").size(), 3u);
}

TEST_F(WiringFixture, AReturningDeviceGetsEveryPictureAgain) {
  cursors->setCursor(cursorImage(1, 10));
  auto first = device(true);
  first->sendCloseFrame(1000);
  run();
  auto second = device(true);
  advance(CursorShapeWatcher::interval);
  auto shapes = texts(second, "cursorShape");
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_TRUE(std::get<tavrin::server_messages::CursorShape>(shapes[0].value).png);
}

}  // namespace stream_wiring_test
}  // namespace qel
