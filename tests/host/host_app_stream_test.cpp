// The host end to end on loopback: the real server, session, wiring, token
// store and keychain file, the screen capture over the synthetic screen with
// a tone, and a Beast client that acknowledges and decodes what it receives.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <thread>

#include "core/asio_queue.h"
#include "core/audio_packet.h"
#include "core/client_message.h"
#include "core/log.h"
#include "core/server_message.h"
#include "core/video_frame.h"
#include "host/host_app.h"
#include "hostkit/host_kit.h"
#include "hostkit/session/token_store.h"
#include "hostkit/stream/screen_capture.h"
#include "platform/fake/cover_windows.h"
#include "platform/fake/screen_changes.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/stoppable_backend.h"
#include "tests/support/h264_decoder.h"
#include "tests/support/loopback_device.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qel::app {
namespace host_app_stream_test {

using tavrin::ClientMessage;
using tavrin::ServerMessage;
using Clock = std::chrono::steady_clock;

constexpr int screenWidth = 960;
constexpr int screenHeight = 540;
// A display name no X server answers, so the host takes the synthetic
// display and posts input nowhere whatever DISPLAY says.
constexpr const char* noDisplay = ":65001";

// What the device has received so far, in order of arrival.
struct Inbox {
  struct Text {
    ServerMessage message;
    Clock::time_point at;
  };
  std::vector<Text> texts;
  std::vector<tavrin::VideoFrame> frames;
  std::vector<tavrin::AudioPacket> packets;
  int undecodable = 0;

  size_t count(std::string_view kind) const {
    size_t n = 0;
    for (const auto& t : texts) n += t.message.caseName() == kind;
    return n;
  }
  std::vector<Text> of(std::string_view kind) const {
    std::vector<Text> found;
    for (const auto& t : texts)
      if (t.message.caseName() == kind) found.push_back(t);
    return found;
  }
};

// The real encoders, counted; while held, each one asked for waits (as a slow
// encoder session would) until let go.
struct HeldEncoders final : platform::VideoEncoderFactory {
  std::shared_ptr<platform::VideoEncoderFactory> real;
  std::mutex mutex;
  std::condition_variable released;
  bool holding = false;
  std::vector<platform::EncoderSettings> asked;

  explicit HeldEncoders(std::shared_ptr<platform::VideoEncoderFactory> encoders) : real(std::move(encoders)) {}
  std::shared_ptr<platform::VideoEncoder> make(const platform::EncoderSettings& settings) override {
    {
      std::unique_lock lock(mutex);
      asked.push_back(settings);
      released.wait(lock, [&] { return !holding; });
    }
    return real->make(settings);
  }
  void hold(bool on) {
    std::lock_guard lock(mutex);
    holding = on;
    released.notify_all();
  }
  std::vector<platform::EncoderSettings> made() {
    std::lock_guard lock(mutex);
    return asked;
  }
};

struct HostOnLoopback : ::testing::Test {
  tavrin::test::TempHome home;
  std::shared_ptr<test::StoppableBackend> backend;
  std::shared_ptr<HeldEncoders> encoders;
  std::unique_ptr<HostApp> app;
  std::mutex mutex;
  std::vector<std::string> links;
  tavrin::test::Device device;
  Inbox inbox;
  uint16_t port = 0;
  std::string link;
  // Two screens the curtain covers, on a main queue of the test's own;
  // only where a test asks for a curtain.
  bool withCurtain = false;
  std::shared_ptr<tavrin::ThreadPool> mainPool = std::make_shared<tavrin::ThreadPool>(1);
  std::shared_ptr<tavrin::AsioQueue> main = tavrin::AsioQueue::make(mainPool, "main");
  std::shared_ptr<platform::fake::CoverWindows> covers = std::make_shared<platform::fake::CoverWindows>();

  void SetUp() override {
    auto environment = std::make_shared<platform::linux::Environment>(home.paths(), noDisplay);
    HostApp::Setup setup{{0, true}, environment, {}, 4};
    setup.makeScreen = [this](const HostKit::Parts& parts) {
      platform::SyntheticCaptureBackend::Options options;
      options.width = screenWidth;
      options.height = screenHeight;
      options.toneHz = 440;
      backend = std::make_shared<test::StoppableBackend>(platform::SyntheticCaptureBackend::make(
          tavrin::AsioQueue::make(parts.queues.pool, "synthetic screen"), parts.clock, options));
      encoders = std::make_shared<HeldEncoders>(parts.environment->videoEncoders());
      return HostKit::captureWith(parts, backend, encoders);
    };
    if (withCurtain) {
      covers->setScreens({{1, {0, 0, 640, 400}}, {2, {640, 0, 640, 400}}});
      setup.main = main;
      setup.desktop.covers = covers;
      setup.desktop.screenChanges = std::make_shared<platform::fake::ScreenChanges>();
    }
    app = std::make_unique<HostApp>(std::move(setup));
    app->start([this](const std::string& text) {
      std::lock_guard lock(mutex);
      links.push_back(text);
    });
    ASSERT_TRUE(tavrin::test::waitUntil([&] {
      std::lock_guard lock(mutex);
      return !links.empty();
    }));
    link = links.front();
    // corvane://127.0.0.1:PORT/#...
    const std::string prefix = "corvane://127.0.0.1:";
    ASSERT_EQ(link.rfind(prefix, 0), 0u) << link;
    port = static_cast<uint16_t>(std::stoi(link.substr(prefix.size())));
    ASSERT_TRUE(device.connect("127.0.0.1", port));
    // A host that stops sending fails the read instead of hanging the test.
    timeval limit{10, 0};
    setsockopt(device.ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void TearDown() override {
    if (encoders) encoders->hold(false);
    boost::beast::error_code ec;
    device.ws.close(boost::beast::websocket::close_code::normal, ec);
    app->stop();
    mainPool->stop();
  }

  // The token as the keychain file holds it.
  std::string storedToken() {
    TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
    return store.token().value_or("");
  }
  void say(const ClientMessage& message) { device.sendText(*message.encode()); }
  void authenticate() {
    tavrin::ClientHello hello;
    hello.token = storedToken();
    hello.config = {640, 2, 30};
    say(ClientMessage::Hello{hello});
  }

  // Reads messages until `done` holds, acknowledging every video frame.
  // False when the connection ends or stays silent for 10 s.
  bool readUntil(const std::function<bool()>& done) {
    while (!done()) {
      boost::beast::flat_buffer buffer;
      boost::beast::error_code ec;
      device.ws.read(buffer, ec);
      if (ec) return false;
      const auto* data = static_cast<const uint8_t*>(buffer.data().data());
      const std::span<const uint8_t> bytes(data, buffer.size());
      if (!device.ws.got_binary()) {
        auto message = ServerMessage::decode(std::string(bytes.begin(), bytes.end()));
        if (!message)
          ++inbox.undecodable;
        else
          inbox.texts.push_back({*message, Clock::now()});
      } else if (!bytes.empty() && bytes[0] == tavrin::VideoFrame::tag) {
        auto frame = tavrin::VideoFrame::decode(bytes);
        if (!frame) {
          ++inbox.undecodable;
          continue;
        }
        say(ClientMessage::Ack{frame->seq});
        inbox.frames.push_back(std::move(*frame));
      } else if (!bytes.empty() && bytes[0] == tavrin::AudioPacket::tag) {
        auto packet = tavrin::AudioPacket::decode(bytes);
        if (packet)
          inbox.packets.push_back(std::move(*packet));
        else
          ++inbox.undecodable;
      }
    }
    return true;
  }
  bool readFrames(size_t more) {
    const size_t target = inbox.frames.size() + more;
    return readUntil([&] { return inbox.frames.size() >= target; });
  }
};

TEST_F(HostOnLoopback, LinkCarriesTheStoredTokenAndIsGivenOnce) {
  EXPECT_EQ(link.find("t=" + storedToken()) != std::string::npos, true);
  EXPECT_EQ(storedToken().size(), TokenStore::length);
  std::lock_guard lock(mutex);
  EXPECT_EQ(links.size(), 1u);
}

TEST_F(HostOnLoopback, ADeviceReceivesDecodableFramesStartingWithAKeyFrame) {
  tavrin::LogCapture log;
  authenticate();
  ASSERT_TRUE(readFrames(20));
  ASSERT_GE(inbox.texts.size(), 1u);
  EXPECT_EQ(inbox.texts.front().message.caseName(), "hello");
  EXPECT_TRUE(inbox.frames.front().isKey);
  EXPECT_EQ(inbox.undecodable, 0);
  tavrin::test::H264Decoder decoder;
  for (const auto& frame : inbox.frames) {
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 360);
    const AVFrame* picture = decoder.decode(frame.parameterSets, frame.payload);
    ASSERT_NE(picture, nullptr) << "frame " << frame.seq;
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 360);
  }
  // The token never reaches the log.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find(storedToken()), std::string::npos) << line;
}

TEST_F(HostOnLoopback, AFloodOfConfigurationsEndsAtTheLastWithTwoEncodersAtMost) {
  authenticate();
  ASSERT_TRUE(readFrames(2));
  const size_t before = encoders->made().size();
  // Encoder sessions are slow to make: the flood comes while the first waits.
  encoders->hold(true);
  std::vector<std::string> burst;
  for (int i = 0; i < 2000; ++i) {
    burst.push_back(*ClientMessage(ClientMessage::Config{{640 + 2 * (i % 150), 1.0 + (i % 3), 30}}).encode());
  }
  burst.push_back(*ClientMessage(ClientMessage::Ping{7}).encode());
  ASSERT_TRUE(device.sendTextsAtOnce(burst));
  ASSERT_TRUE(readUntil([&] { return inbox.count("pong") == 1; }));  // every configuration was handled
  encoders->hold(false);
  const auto last = VideoPipeline::outputSize(screenWidth, screenHeight, 640 + 2 * (1999 % 150));
  ASSERT_TRUE(readUntil([&] {
    return !inbox.frames.empty() && inbox.frames.back().width == last.first &&
           inbox.frames.back().height == last.second;
  }));
  const auto made = encoders->made();
  EXPECT_LE(made.size() - before, 2u);
  EXPECT_EQ(made.back(), (platform::EncoderSettings{last.first, last.second, 1.0 + (1999 % 3), 30}));
  // The stream stays there.
  ASSERT_TRUE(readFrames(3));
  EXPECT_EQ(inbox.frames.back().width, last.first);
  EXPECT_EQ(encoders->made().size(), made.size());
}

struct HostWithCurtain : HostOnLoopback {
  HostWithCurtain() { withCurtain = true; }
};

TEST_F(HostWithCurtain, TheCurtainsWindowsReachTheRunningCaptureBeforeTheyShow) {
  tavrin::LogCapture log;
  authenticate();
  ASSERT_TRUE(readFrames(2));
  say(ClientMessage::Curtain{true, false});
  ASSERT_TRUE(readUntil([&] { return inbox.count("curtain") == 1; }));
  const auto answer = std::get<tavrin::server_messages::Curtain>(inbox.of("curtain")[0].message.value);
  EXPECT_TRUE(answer.on);
  EXPECT_TRUE(log.contains("capture leaves out 2 window(s)"));
  EXPECT_EQ(app->find<Curtain>()->ids(), (std::set<uint32_t>{101, 102}));
  tavrin::test::runOn(*main, [&] { EXPECT_EQ(covers->shown(), (std::set<uint32_t>{101, 102})); });
}

TEST_F(HostWithCurtain, APingBehindAFloodOfCurtainAsksIsAnswered) {
  authenticate();
  ASSERT_TRUE(readFrames(2));
  std::vector<std::string> burst;
  for (int i = 0; i < 4001; ++i) burst.push_back(*ClientMessage(ClientMessage::Curtain{i % 2 == 0, false}).encode());
  burst.push_back(*ClientMessage(ClientMessage::Ping{7}).encode());
  ASSERT_TRUE(device.sendTextsAtOnce(burst));
  ASSERT_TRUE(readUntil([&] { return inbox.count("pong") == 1; }));
  // The curtain ends as last asked: up.
  ASSERT_TRUE(readUntil([&] {
    const auto answers = inbox.of("curtain");
    return !answers.empty() && std::get<tavrin::server_messages::Curtain>(answers.back().message.value).on;
  }));
  tavrin::test::runOn(*main, [&] { EXPECT_EQ(covers->shown().size(), 2u); });
}

TEST_F(HostOnLoopback, CursorComesOnlyOnChangeAndAtMostThirtyTimesASecond) {
  authenticate();
  ASSERT_TRUE(readFrames(5));
  // The synthetic display knows no pointer until the device moves it.
  EXPECT_EQ(inbox.count("cursor"), 0u);
  say(ClientMessage::MoveTo{0.25, 0.5});
  ASSERT_TRUE(readUntil([&] { return inbox.count("cursor") >= 1; }));
  const auto first = std::get<tavrin::server_messages::Cursor>(inbox.of("cursor")[0].message.value);
  EXPECT_NEAR(first.x, 0.25, 0.01);
  EXPECT_NEAR(first.y, 0.5, 0.01);

  // A burst of moves, faster than the updates go out.
  const auto burst = Clock::now();
  for (int i = 1; i <= 60; ++i) say(ClientMessage::MoveTo{0.25 + i * 0.005, 0.5});
  ASSERT_TRUE(readUntil([&] {
    const auto cursors = inbox.of("cursor");
    return std::get<tavrin::server_messages::Cursor>(cursors.back().message.value).x > 0.549;
  }));
  ASSERT_TRUE(readFrames(10));
  const auto cursors = inbox.of("cursor");
  const double seconds = std::chrono::duration<double>(cursors.back().at - burst).count();
  EXPECT_LE(cursors.size() - 1, static_cast<size_t>(seconds * 30) + 2) << "over " << seconds << " s";

  // The pointer rests: nothing more.
  ASSERT_TRUE(readFrames(15));
  EXPECT_EQ(inbox.count("cursor"), cursors.size());
}

TEST_F(HostOnLoopback, CaptureThatStopsRestartsOnceThenTheDeviceIsTold) {
  authenticate();
  ASSERT_TRUE(readFrames(3));
  ASSERT_EQ(inbox.count("hello"), 1u);
  const int streams = backend->streamsMade();
  backend->endLatest();
  ASSERT_TRUE(readUntil([&] { return inbox.count("hello") == 2; }));
  const size_t before = inbox.frames.size();
  ASSERT_TRUE(readFrames(3));
  EXPECT_TRUE(inbox.frames[before].isKey);
  EXPECT_EQ(backend->streamsMade(), streams + 1);

  backend->endLatest();
  ASSERT_TRUE(readUntil([&] { return inbox.count("error") == 1; }));
  EXPECT_EQ(std::get<tavrin::server_messages::Error>(inbox.of("error")[0].message.value).reason, "captureStopped");
  EXPECT_EQ(inbox.count("hello"), 2u);
  EXPECT_EQ(backend->streamsMade(), streams + 1);
}

TEST_F(HostOnLoopback, CurtainIsRefusedWithoutOneAndUnlockingRestartsThePicture) {
  authenticate();
  ASSERT_TRUE(readFrames(3));
  say(ClientMessage::Curtain{true, true});
  ASSERT_TRUE(readUntil([&] { return inbox.count("curtain") == 1; }));
  const auto answer = std::get<tavrin::server_messages::Curtain>(inbox.of("curtain")[0].message.value);
  EXPECT_FALSE(answer.on);
  EXPECT_EQ(answer.reason, std::optional<std::string>("failed"));

  const int streams = backend->streamsMade();
  app->kit().setLocked(true);
  app->kit().setLocked(true);
  app->kit().setLocked(false);
  ASSERT_TRUE(readUntil([&] { return inbox.count("screenLocked") == 3; }));
  std::vector<bool> locked;
  for (const auto& text : inbox.of("screenLocked"))
    locked.push_back(std::get<tavrin::server_messages::ScreenLocked>(text.message.value).locked);
  EXPECT_EQ(locked, (std::vector<bool>{false, true, false}));
  const size_t before = inbox.frames.size();
  ASSERT_TRUE(readFrames(3));
  EXPECT_TRUE(inbox.frames[before].isKey);
  EXPECT_EQ(backend->streamsMade(), streams + 1);
}

// libavcodec's AAC decoder over every unit of the packets; the sample frames it gives.
size_t decodedSampleFrames(const std::vector<tavrin::AudioPacket>& packets) {
  const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* context = avcodec_alloc_context3(aac);
  const auto& cookie = packets.front().cookie;
  context->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(context->extradata, cookie.data(), cookie.size());
  context->extradata_size = static_cast<int>(cookie.size());
  size_t frames = 0;
  if (avcodec_open2(context, aac, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& p : packets) {
      for (const auto& unit : p.units) {
        if (av_new_packet(packet, static_cast<int>(unit.size())) != 0) continue;
        std::memcpy(packet->data, unit.data(), unit.size());
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        while (avcodec_receive_frame(context, frame) == 0) {
          EXPECT_EQ(frame->sample_rate, 48000);
          EXPECT_EQ(frame->ch_layout.nb_channels, 2);
          frames += static_cast<size_t>(frame->nb_samples);
        }
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&context);
  return frames;
}

TEST_F(HostOnLoopback, SoundPacketsArriveAfterTheDeviceAsksAndDecode) {
  authenticate();
  ASSERT_TRUE(readFrames(3));
  EXPECT_TRUE(inbox.packets.empty());
  say(ClientMessage::Audio{128});
  ASSERT_TRUE(readUntil([&] { return inbox.packets.size() >= 20; }));
  EXPECT_FALSE(inbox.packets.front().cookie.empty());
  EXPECT_GE(decodedSampleFrames(inbox.packets), 15u * 1024);
}

// A fast buggy client: floods one kind of message from one thread while
// another reads what the host sends back, unacknowledged, up to the answer
// to the ping that follows the flood.
struct Flood {
  std::vector<ServerMessage> texts;  // what came meanwhile, the pong last
  bool answered = false;

  Flood(tavrin::test::Device& device, const std::function<ClientMessage(int)>& make, int count, double ping) {
    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done) {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        device.ws.read(buffer, ec);
        if (ec) return;
        if (device.ws.got_binary()) continue;
        auto message = ServerMessage::decode(boost::beast::buffers_to_string(buffer.data()));
        if (!message) continue;
        texts.push_back(*message);
        const auto* pong = message->as<tavrin::server_messages::Pong>();
        if (pong && pong->ts == ping) done = answered = true;
      }
    });
    std::vector<std::string> burst;
    bool written = true;
    for (int sent = 0; written && sent < count;) {
      burst.clear();
      for (int i = 0; i < 1000 && sent < count; ++i, ++sent) burst.push_back(*make(sent).encode());
      written = device.sendTextsAtOnce(burst);
    }
    if (written) device.sendTextsAtOnce({*ClientMessage(ClientMessage::Ping{ping}).encode()});
    // A deadline for the answer, not a measure of its speed (see bench_soak).
    if (!tavrin::test::waitUntil([&] { return done.load(); }, 60)) {
      boost::beast::error_code ec;
      device.ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    }
    reader.join();
  }
  size_t count(std::string_view kind) const {
    return std::count_if(texts.begin(), texts.end(), [&](const ServerMessage& m) { return m.caseName() == kind; });
  }
};

TEST_F(HostOnLoopback, AfterAFloodOfHelloDisplayOrFitThePingIsAnsweredAndTheLastWishStands) {
  authenticate();
  ASSERT_TRUE(readFrames(2));
  constexpr int count = 100000;

  // A hello on a greeted connection is nothing: the session goes on.
  tavrin::ClientHello other;
  other.token = "not the token";
  const Flood hellos(
      device, [&](int) { return ClientMessage{ClientMessage::Hello{other}}; }, count, 1);
  ASSERT_TRUE(hellos.answered);
  EXPECT_EQ(hellos.count("replaced") + hellos.count("authFailed") + hellos.count("hello"), 0u);
  ASSERT_TRUE(readFrames(3));

  // Displays that are not there fall back to the one shown: the device hears
  // where it is, and the stream goes on with the encoder it has.
  const size_t encodersBefore = encoders->made().size();
  const Flood displays(
      device, [](int i) { return ClientMessage{ClientMessage::Display{static_cast<uint32_t>(2 - i % 3)}}; }, count, 2);
  ASSERT_TRUE(displays.answered);
  ASSERT_TRUE(readUntil([&] { return inbox.count("hello") >= 1; }));
  ASSERT_TRUE(readFrames(3));
  EXPECT_EQ(inbox.frames.back().width, 640);
  EXPECT_EQ(encoders->made().size(), encodersBefore);

  // Fits of changing sizes (refused here: the synthetic screen cannot change
  // size): each answered fit is a refusal, and the stream comes back at its size.
  const Flood fits(
      device,
      [](int i) {
        return ClientMessage{ClientMessage::Fit{tavrin::FitSize{400.0 + 10 * (i % 7), 800, 2}}};
      },
      count, 3);
  ASSERT_TRUE(fits.answered);
  ASSERT_GE(fits.count("fitState"), 1u);
  for (const auto& m : fits.texts) {
    const auto* fit = m.as<tavrin::server_messages::FitState>();
    if (!fit) continue;
    EXPECT_EQ(fit->state.mode, tavrin::FitState::Mode::off);
  }
  ASSERT_TRUE(readFrames(3));
  EXPECT_EQ(inbox.frames.back().width, 640);
}

}  // namespace host_app_stream_test
}  // namespace qel::app
