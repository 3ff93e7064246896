// The shelf connection against the real host in this process: the host app
// on 127.0.0.1 with its keychain, shelf folder and link identity in a
// temporary home, wake-on-LAN going only to a loopback port, and the
// connection on a queue of its own over the Beast dialer.
#include "client/shelf_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "core/asio_queue.h"
#include "core/host_network.h"
#include "core/log.h"
#include "host/host_app.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/fake/notifier.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/loopback_link.h"
#include "tests/support/loopback_wake_environment.h"
#include "tests/support/picture_fixtures.h"
#include "tests/support/run_on.h"
#include "tests/support/temp_home.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/wait.h"

namespace tavrin::client {
namespace shelf_connection_live_test {

namespace fs = std::filesystem;
using State = ShelfConnection::State;

// Counts the connections it opens.
class CountingDialer final : public platform::WebSocketDialer {
 public:
  explicit CountingDialer(std::shared_ptr<ThreadPool> pool) : real_(std::move(pool)) {}
  std::shared_ptr<platform::WebSocketClientConnection> connect(const std::string& host, uint16_t port,
                                                               const std::string& path,
                                                               platform::WebSocketClientOptions options) override {
    ++opened;
    return real_.connect(host, port, path, options);
  }
  std::atomic<int> opened = 0;

 private:
  platform::linux::BeastDialer real_;
};

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class ShelfConnectionLive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(receiver.port(), 0);
    environment = std::make_shared<test::LoopbackWakeEnvironment>(home.paths(), ":65004");
    environment->onWiredNetwork(receiver.port());
    qel::app::HostApp::Setup setup{{0, true}, environment, {}, 2};
    // Arrivals are told through a notifier that records them.
    setup.desktop.notifier = notifier;
    app = std::make_unique<qel::app::HostApp>(std::move(setup));
    port = tavrin::test::startOnLoopback(*app);
    ASSERT_NE(port, 0);
  }
  void TearDown() override {
    if (connection) test::runOn(*main, [&] { connection->stop(); });
    if (app) app->stop();
  }

  std::string token() const {
    return qel::TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()))
        .token()
        .value_or("");
  }
  qel::api::ShelfAccess& store() { return *app->kit().shelfAccess(); }

  // A connection to the host with `pass`, its states recorded; `before`
  // runs on its queue right after start().
  void connect(const std::string& pass, ShelfConnection::Options options = {},
               const std::function<void()>& before = {}) {
    test::runOn(*main, [&] {
      connection = ShelfConnection::make({main, std::make_shared<SystemClock>(), dialer},
                                         ConnectionTarget{"127.0.0.1", port, pass}, std::move(options));
      connection->onState = [this](State state) {
        std::lock_guard lock(mutex);
        states.push_back(state);
      };
      connection->start();
      if (before) before();
    });
  }
  bool waitForState(State state) {
    return test::waitUntil([&] { return test::runOn(*main, [&] { return connection->state() == state; }); });
  }
  void goLive() {
    connect(token());
    ASSERT_TRUE(waitForState(State::live));
  }
  // The item of the connection's list with this id, once the list shows it.
  std::optional<ShelfItem> listed(const std::string& id) {
    std::optional<ShelfItem> found;
    test::waitUntil([&] {
      found = test::runOn(*main, [&]() -> std::optional<ShelfItem> {
        for (const auto& item : connection->items())
          if (item.id == id) return item;
        return std::nullopt;
      });
      return found.has_value();
    });
    return found;
  }
  // Runs `request` on the connection's queue with a completion and waits for its answer.
  template <class T>
  T answer(const std::function<void(std::function<void(T)>)>& request) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    main->post([&, promise] { request([promise](T value) { promise->set_value(std::move(value)); }); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return future.get();
  }

  LogCapture log;
  test::TempHome home;
  std::shared_ptr<platform::fake::Notifier> notifier = std::make_shared<platform::fake::Notifier>();
  test::UdpReceiver receiver;
  std::shared_ptr<test::LoopbackWakeEnvironment> environment;
  std::unique_ptr<qel::app::HostApp> app;
  uint16_t port = 0;

  std::shared_ptr<ThreadPool> pool = std::make_shared<ThreadPool>(2);
  std::shared_ptr<AsioQueue> main = AsioQueue::make(pool, "main");
  std::shared_ptr<CountingDialer> dialer = std::make_shared<CountingDialer>(pool);
  std::shared_ptr<ShelfConnection> connection;
  std::mutex mutex;
  std::vector<State> states;
};

TEST_F(ShelfConnectionLive, WakeRightAfterStartGoesBehindTheGreetingAndTheListMakesItLive) {
  const std::string mac = "aa:bb:cc:dd:ee:0f";
  auto woke = std::make_shared<std::promise<std::pair<std::string, std::optional<std::string>>>>();
  connect(token(), {}, [&] {
    connection->onWoke = [woke](const std::string& address, const std::optional<std::string>& reason) {
      woke->set_value({address, reason});
    };
    connection->wake(mac);
  });
  auto future = woke->get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::pair<std::string, std::optional<std::string>>{mac, std::nullopt}));
  EXPECT_EQ(receiver.next(), HostNetwork::magicPacket(mac));

  ASSERT_TRUE(waitForState(State::live));
  test::runOn(*main, [&] {
    EXPECT_TRUE(connection->name() && !connection->name()->empty());
    EXPECT_TRUE(connection->items().empty());
    std::ifstream idFile(home.paths().appSupport() / "link-id");
    std::string id;
    idFile >> id;
    EXPECT_EQ(connection->link(), id);
    EXPECT_TRUE(ShelfPeer::isID(connection->link().value_or("")));
  });
  EXPECT_EQ(dialer->opened, 1);
  std::lock_guard lock(mutex);
  EXPECT_EQ(states, std::vector<State>{State::live});
}

TEST_F(ShelfConnectionLive, AWrongPassIsRefusedOnceAndNeverRetried) {
  // Longer than the host's delay before it refuses, shorter than the usual 10 s.
  ShelfConnection::Options options;
  options.answerWithin = 2;
  connect(std::string(32, 'A'), options);
  ASSERT_TRUE(waitForState(State::refused));
  // Past that opening's answer time: nothing follows a refusal.
  std::promise<void> later;
  main->postAfter(options.answerWithin, [&] { later.set_value(); });
  later.get_future().wait();
  EXPECT_EQ(dialer->opened, 1);
  EXPECT_FALSE(test::runOn(*main, [&] { return connection->wanted(); }));
  EXPECT_EQ(log.count("auth failed from"), 1u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(states, std::vector<State>{State::refused});
}

TEST_F(ShelfConnectionLive, TextPictureThumbnailAndFileArrive) {
  const auto text = store().putText("from the other host", "Desk", "mac");
  const Bytes png = test::makePicture({PictureType::png, 300, 200, 0, false, true});
  const auto picture = store().putPicture(png, "Desk", "mac");
  const fs::path source = home.root() / "source.bin";
  Bytes fileBytes(3'000'000);
  for (size_t i = 0; i < fileBytes.size(); ++i) fileBytes[i] = static_cast<uint8_t>(i * 131 + i / 977);
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(fileBytes.data()), fileBytes.size());
  const auto file = store().putFile(source, "source.bin", "Desk", "mac", false);
  ASSERT_TRUE(text && picture && file);
  goLive();
  ASSERT_TRUE(listed(file->id));

  const auto fetchedText =
      answer<std::optional<ShelfContent>>([&](auto done) { connection->fetch(text->id, {}, std::move(done)); });
  EXPECT_EQ(fetchedText, ShelfContent::text("from the other host"));

  std::vector<std::pair<int64_t, int64_t>> progress;
  const auto fetchedPicture = answer<std::optional<ShelfContent>>([&](auto done) {
    connection->fetch(
        picture->id, [&](int64_t got, int64_t total) { progress.emplace_back(got, total); }, std::move(done));
  });
  const auto stored = store().picture(picture->id);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(fetchedPicture && fetchedPicture->asImage());
  EXPECT_EQ(fetchedPicture->asImage()->bytes, stored->data);
  EXPECT_EQ(fetchedPicture->asImage()->format, stored->format);
  const auto pieces = static_cast<int64_t>((stored->data.size() + 32767) / 32768);
  ASSERT_GT(pieces, 1);
  ASSERT_EQ(progress.size(), static_cast<size_t>(pieces));
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{pieces * 32768, pieces * 32768}));

  const auto thumb = answer<std::optional<Bytes>>([&](auto done) { connection->thumb(picture->id, std::move(done)); });
  ASSERT_TRUE(thumb);
  const auto decoded = test::decodePicture(*thumb);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 300);
  EXPECT_EQ((*thumb)[0], 0xff);
  EXPECT_EQ((*thumb)[1], 0xd8);

  const fs::path target = home.root() / "fetched.bin";
  int64_t lastProgress = 0;
  const bool ok = answer<bool>([&](auto done) {
    connection->fetchFile(
        file->id, target, [&](int64_t got, int64_t) { lastProgress = got; }, std::move(done));
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(readFile(target), fileBytes);
  EXPECT_EQ(lastProgress, 3'000'000);
}

TEST_F(ShelfConnectionLive, PicturesAndFilesPutLandOnTheHostsShelf) {
  goLive();
  const Bytes png = test::makePicture({PictureType::png, 64, 48});
  test::runOn(*main, [&] { connection->putImage(png, ClipImageFormat::png, "Tester", false); });
  for (const size_t size : {size_t{0}, size_t{61441}}) {
    SCOPED_TRACE(size);
    const fs::path file = home.root() / ("put-" + std::to_string(size));
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const bool ok = answer<bool>([&](auto done) {
      ASSERT_TRUE(connection->putFile(file, file.filename().string(), "Tester", false, {}, std::move(done)));
    });
    EXPECT_TRUE(ok);
    // The next list shows it, with its bytes in the host's store.
    std::optional<ShelfItem> item;
    ASSERT_TRUE(test::waitUntil([&] {
      for (const auto& candidate : test::runOn(*main, [&] { return connection->items(); }))
        if (candidate.name == file.filename().string()) item = candidate;
      return item.has_value();
    }));
    EXPECT_EQ(item->bytes, static_cast<int64_t>(size));
    const auto stored = store().file(item->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(readFile(*stored), bytes);
  }
  ASSERT_TRUE(test::waitUntil([&] {
    for (const auto& item : test::runOn(*main, [&] { return connection->items(); }))
      if (item.kind == ShelfItem::Kind::image && item.from == "Tester") return true;
    return false;
  }));
}

TEST_F(ShelfConnectionLive, APicturePutIsToldOnceWithItsThumbnail) {
  goLive();
  const Bytes png = test::makePicture({PictureType::png, 64, 48});
  test::runOn(*main, [&] { connection->putImage(png, ClipImageFormat::png, "Tester", false); });
  // A file behind it: once both are told, the picture was told all it will
  // be. The picture's notice waits for its thumbnail, so the file's may come
  // first.
  const fs::path file = home.root() / "after.txt";
  std::ofstream(file) << "after";
  EXPECT_TRUE(answer<bool>(
      [&](auto done) { ASSERT_TRUE(connection->putFile(file, "after.txt", "Tester", false, {}, std::move(done))); }));
  const auto told = [&](auto&& matches) {
    const auto posted = notifier->posted();
    return std::count_if(posted.begin(), posted.end(), matches);
  };
  const auto isPicture = [](const auto& notice) { return notice.title == "Tester から写真が届きました"; };
  const auto isFile = [](const auto& notice) { return notice.body == "after.txt\nクリップボードに追加しました"; };
  ASSERT_TRUE(test::waitUntil([&] { return told(isPicture) >= 1 && told(isFile) >= 1; }));
  const auto posted = notifier->posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(told(isPicture), 1);
  const auto& picture = isPicture(posted[0]) ? posted[0] : posted[1];
  ASSERT_TRUE(picture.image);
  EXPECT_EQ(readFile(*picture.image).size(), store().thumbnail(picture.identifier)->size());
}

TEST_F(ShelfConnectionLive, AStoppedHostIsUnreachable) {
  goLive();
  app->stop();
  app.reset();
  EXPECT_TRUE(waitForState(State::unreachable));
  std::lock_guard lock(mutex);
  EXPECT_EQ(states, (std::vector<State>{State::live, State::unreachable}));
}

}  // namespace shelf_connection_live_test
}  // namespace tavrin::client
