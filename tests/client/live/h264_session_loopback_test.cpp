// The session on real sockets: the Beast client against a small host of the
// test's own on 127.0.0.1 that greets, streams real H.264 frames paced by the
// acknowledgements, answers pings and refuses or replaces devices.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "client/h264_session.h"
#include "core/asio_queue.h"
#include "core/clip_image.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/libav_video_renderer.h"
#include "tests/support/function_session_observer.h"
#include "tests/support/h264_file.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/run_on.h"
#include "tests/support/wait.h"

namespace tavrin::client {
namespace h264_session_loopback_test {

using platform::WebSocketConnection;
using platform::WebSocketOpcode;
using test::waitUntil;

std::vector<uint8_t> textOf(const ServerMessage& message) {
  const auto text = message.encode().value();
  return {text.begin(), text.end()};
}

// A host on loopback. Everything it knows is guarded by one mutex; its
// sockets report on its own queue.
class LoopbackHost {
 public:
  LoopbackHost(std::shared_ptr<ThreadPool> pool, std::string token, std::vector<VideoFrame> frames)
      : pool_(pool), queue_(AsioQueue::make(pool, "host")), token_(std::move(token)), frames_(std::move(frames)) {}

  ~LoopbackHost() { stop(); }

  // Listens on 127.0.0.1 (on `port`, or one the system picks).
  uint16_t start(uint16_t port = 0) {
    platform::WebSocketListenerOptions options;
    options.acceptUpgrade = [this](const std::vector<std::string>& names) {
      std::lock_guard lock(mutex_);
      for (const auto& name : names) headerNames.push_back(name);
      return true;
    };
    auto result = platform::linux::BeastNetwork(pool_).listen("127.0.0.1", port, options);
    listener_ = std::get<std::shared_ptr<platform::WebSocketListener>>(result);
    listener_->start(
        queue_, [this](std::shared_ptr<WebSocketConnection> connection) { accept(std::move(connection)); },
        [](const std::string&) {});
    return listener_->port();
  }

  // Stops listening and drops every connection, as a host that quits.
  void stop() {
    std::promise<void> done;
    queue_->post([&] {
      if (listener_) listener_->cancel();
      listener_.reset();
      for (auto& connection : connections_) connection->cancel();
      connections_.clear();
      active_.reset();
      done.set_value();
    });
    done.get_future().wait();
  }

  std::mutex mutex_;
  std::vector<std::string> headerNames;
  std::vector<std::string> hellos;  // tokens, in order
  std::vector<uint32_t> acks;
  std::vector<uint16_t> closeCodes;
  int pings = 0;
  // How many frames one connection gets.
  size_t frameLimit = 40;
  // A clipboard picture each greeted device gets, in pieces, last piece first.
  std::optional<ClipPicture> picture;

  template <typename T>
  T read(const T& field) {
    std::lock_guard lock(mutex_);
    return field;
  }

 private:
  void accept(std::shared_ptr<WebSocketConnection> connection) {
    connections_.push_back(connection);
    std::weak_ptr<WebSocketConnection> weak = connection;
    platform::WebSocketEvents events;
    events.onMessage = [this, weak](std::vector<uint8_t> data, WebSocketOpcode) {
      if (auto connection = weak.lock()) message(connection, std::string(data.begin(), data.end()));
    };
    events.onCloseFrame = [this, weak](uint16_t code) {
      std::lock_guard lock(mutex_);
      closeCodes.push_back(code);
    };
    connection->start(queue_, std::move(events));
  }

  void message(const std::shared_ptr<WebSocketConnection>& connection, const std::string& text) {
    const auto decoded = ClientMessage::decode(text);
    if (!decoded) return;
    if (const auto* hello = decoded->as<ClientMessage::Hello>()) {
      {
        std::lock_guard lock(mutex_);
        hellos.push_back(hello->hello.token);
      }
      if (hello->hello.token != token_) {
        connection->send(textOf(ServerMessage::AuthFailed{}), WebSocketOpcode::text);
        return;
      }
      if (active_ && active_ != connection) {
        active_->send(textOf(ServerMessage::Replaced{}), WebSocketOpcode::text);
      }
      active_ = connection;
      sent_ = 0;
      connection->send(textOf(ServerMessage::Hello{HostInfo{}}), WebSocketOpcode::text);
      sendPicture(connection);
      sendFrame(connection);
    } else if (const auto* ack = decoded->as<ClientMessage::Ack>()) {
      {
        std::lock_guard lock(mutex_);
        acks.push_back(ack->seq);
      }
      if (connection == active_) sendFrame(connection);
    } else if (const auto* ping = decoded->as<ClientMessage::Ping>()) {
      {
        std::lock_guard lock(mutex_);
        ++pings;
      }
      connection->send(textOf(ServerMessage::Pong{ping->ts}), WebSocketOpcode::text);
    }
  }

  void sendPicture(const std::shared_ptr<WebSocketConnection>& connection) {
    std::optional<ClipPicture> copy;
    {
      std::lock_guard lock(mutex_);
      copy = picture;
    }
    if (!copy) return;
    auto pieces = ClipImage::chunks(copy->data, copy->format, ++transfer_);
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
      connection->send(piece->encoded(), WebSocketOpcode::binary);
  }

  // One frame in flight: the next goes out when the last one was acknowledged.
  void sendFrame(const std::shared_ptr<WebSocketConnection>& connection) {
    size_t limit;
    {
      std::lock_guard lock(mutex_);
      limit = frameLimit;
    }
    if (sent_ >= limit) return;
    VideoFrame frame = frames_[sent_ % frames_.size()];
    frame.seq = static_cast<uint32_t>(++sent_);
    connection->send(frame.encoded().value(), WebSocketOpcode::binary);
  }

  std::shared_ptr<ThreadPool> pool_;
  std::shared_ptr<AsioQueue> queue_;
  std::string token_;
  std::vector<VideoFrame> frames_;
  std::shared_ptr<platform::WebSocketListener> listener_;
  std::vector<std::shared_ptr<WebSocketConnection>> connections_;
  std::shared_ptr<WebSocketConnection> active_;
  size_t sent_ = 0;
  uint32_t transfer_ = 0;
};

struct Loopback : ::testing::Test {
  static const std::vector<VideoFrame>& frames() {
    static const auto stream = test::readH264File(test::testDataPath("moving_320x240.h264"), 320, 240);
    return stream;
  }

  std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(3);
  std::shared_ptr<AsioQueue> main = AsioQueue::make(pool, "main");
  std::shared_ptr<platform::linux::BeastDialer> dialer = std::make_shared<platform::linux::BeastDialer>(pool);
  std::unique_ptr<LoopbackHost> host = std::make_unique<LoopbackHost>(pool, "right-token", frames());
  uint16_t port = host->start();
  std::mutex mutex;
  std::vector<RemoteStatus> statuses;
  // Each session's listener, kept alive here; read and written on the main queue.
  std::map<const H264Session*, std::shared_ptr<test::FunctionSessionObserver>> listeners;
  test::FunctionSessionObserver& events(const std::shared_ptr<H264Session>& session) {
    return *listeners.at(session.get());
  }

  void TearDown() override {
    host.reset();
    pool->stop();
  }

  template <typename Fn>
  auto onMain(Fn fn) {
    return tavrin::test::runOn(*main, std::move(fn));
  }

  std::shared_ptr<H264Session> makeSession(const std::string& token) {
    return onMain([&] {
      auto session =
          H264Session::make({main, std::make_shared<SystemClock>(), dialer, nullptr, nullptr, nullptr, nullptr},
                            ConnectionTarget{"127.0.0.1", port, token}, std::make_shared<StoredClientSettings>(),
                            platform::linux::LibavVideoRendererFactory().make());
      auto listener = std::make_shared<test::FunctionSessionObserver>();
      listener->onStatus = [this](const RemoteStatus& status) {
        std::lock_guard lock(mutex);
        statuses.push_back(status);
      };
      session->setObserver(listener);
      listeners[session.get()] = listener;
      return session;
    });
  }

  bool lastStatusIs(RemoteStatus status) {
    std::lock_guard lock(mutex);
    return !statuses.empty() && statuses.back() == status;
  }
  void end(const std::shared_ptr<H264Session>& session) {
    onMain([&] { session->disconnect(true); });
  }
};

TEST_F(Loopback, GreetsThenDecodesAndAcknowledgesEveryFrame) {
  auto session = makeSession("right-token");
  onMain([&] { session->connect(); });
  ASSERT_TRUE(waitUntil([&] { return lastStatusIs(RemoteStatus::live()); }));
  ASSERT_TRUE(waitUntil([&] { return host->read(host->acks).size() == 40; }, 30));
  std::vector<uint32_t> expected(40);
  for (uint32_t i = 0; i < 40; ++i) expected[i] = i + 1;
  EXPECT_EQ(host->read(host->acks), expected);

  auto picture = onMain([&] { return session->display().displayedPixelBuffer(); });
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), 320);
  EXPECT_EQ(picture->height(), 240);
  const auto headers = host->read(host->headerNames);
  for (const auto& name : headers) EXPECT_NE(name, "Origin");

  // The pings of the statistics come back as a round trip.
  ASSERT_TRUE(waitUntil([&] { return onMain([&] { return session->roundTripMs().has_value(); }); }, 10));
  EXPECT_GE(host->read(host->pings), 1);

  end(session);
  ASSERT_TRUE(waitUntil([&] { return !host->read(host->closeCodes).empty(); }));
  EXPECT_EQ(host->read(host->closeCodes)[0], 1000);
}

TEST_F(Loopback, APictureFromTheHostArrivesWholeWithItsPixels) {
  // Noise keeps the PNG over one piece.
  const Bytes png = test::makePicture({PictureType::png, 120, 100, 0, false, true});
  ASSERT_GT(png.size(), ClipChunk::payloadBytes);
  {
    std::lock_guard lock(host->mutex_);
    host->picture = ClipPicture{png, ClipImageFormat::png};
  }
  auto session = makeSession("right-token");
  std::vector<ClipPicture> pictures;
  onMain([&] {
    events(session).onClipboardImage = [&](const Bytes& data, ClipImageFormat format) {
      pictures.push_back({data, format});
    };
    session->connect();
  });
  ASSERT_TRUE(waitUntil([&] { return onMain([&] { return !pictures.empty(); }); }));
  const auto received = onMain([&] { return pictures; });
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].format, ClipImageFormat::png);
  const auto sent = test::decodePicture(png);
  const auto arrived = test::decodePicture(received[0].data);
  ASSERT_TRUE(sent && arrived);
  EXPECT_EQ(arrived->width, 120);
  EXPECT_EQ(arrived->height, 100);
  EXPECT_EQ(arrived->pixels, sent->pixels);
  end(session);
}

TEST_F(Loopback, AWrongTokenStopsWithoutReconnecting) {
  auto session = makeSession("wrong-token");
  onMain([&] { session->connect(); });
  ASSERT_TRUE(waitUntil([&] {
    return lastStatusIs(
        RemoteStatus::stopped("合言葉が違います。デバイスの一覧から、このパソコンを追加し直してください。"));
  }));
  EXPECT_TRUE(onMain([&] { return session->stoppedOnPurpose(); }));
  // The session closes its end; no second greeting ever comes.
  ASSERT_TRUE(waitUntil([&] { return !host->read(host->closeCodes).empty(); }));
  EXPECT_EQ(host->read(host->closeCodes)[0], 1001);
  EXPECT_EQ(host->read(host->hellos).size(), 1u);
}

TEST_F(Loopback, ASecondDeviceWithTheSameTokenReplacesTheFirst) {
  auto first = makeSession("right-token");
  onMain([&] { first->connect(); });
  ASSERT_TRUE(waitUntil([&] { return lastStatusIs(RemoteStatus::live()); }));
  auto second = makeSession("right-token");
  std::vector<RemoteStatus> secondStatuses;
  onMain([&] {
    events(second).onStatus = [&](const RemoteStatus& status) { secondStatuses.push_back(status); };
    second->connect();
  });
  ASSERT_TRUE(waitUntil([&] { return onMain([&] { return first->stoppedOnPurpose(); }); }));
  EXPECT_TRUE(waitUntil([&] {
    return onMain([&] { return !secondStatuses.empty() && secondStatuses.back() == RemoteStatus::live(); });
  }));
  EXPECT_TRUE(lastStatusIs(RemoteStatus::stopped("ほかの端末に接続が切り替わりました。タップで再接続します。")));
  end(second);
}

TEST_F(Loopback, AHostThatRestartsIsReconnected) {
  auto session = makeSession("right-token");
  onMain([&] { session->connect(); });
  ASSERT_TRUE(waitUntil([&] { return lastStatusIs(RemoteStatus::live()); }));
  host->stop();
  ASSERT_TRUE(waitUntil([&] { return lastStatusIs(RemoteStatus::reconnecting()); }));
  host->start(port);
  ASSERT_TRUE(waitUntil([&] { return lastStatusIs(RemoteStatus::live()); }, 20));
  EXPECT_EQ(host->read(host->hellos).size(), 2u);
  end(session);
}

}  // namespace h264_session_loopback_test
}  // namespace tavrin::client
