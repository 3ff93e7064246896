// Two hosts in this process, each with its own home and a port of its own
// on 127.0.0.1, paired the way a device pairs them, then sharing their
// shelves through their peer links.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "client/shelf_connection.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "host/host_app.h"
#include "hostkit/api/peer_shelves.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/session/token_store.h"
#include "hostkit/shelf/shelf_store.h"
#include "platform/linux/beast_network.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_keychain.h"
#include "tests/support/loopback_link.h"
#include "tests/support/run_on.h"
#include "tests/support/shelf_folder.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace qel::app {
namespace peer_links_live_test {

namespace fs = std::filesystem;
using tavrin::ShelfItem;
using tavrin::ShelfPeer;
using tavrin::client::ShelfConnection;
using tavrin::test::runOn;
using tavrin::test::waitUntil;

// One host on loopback; its main queue is the test's, so that the peer
// links can be read where they live.
struct LiveHost {
  LiveHost(const std::string& name, std::shared_ptr<tavrin::ThreadPool> pool) : name(name) {
    main = tavrin::AsioQueue::make(pool, "main " + name);
    HostApp::Setup setup;
    setup.settings = {0, true};
    setup.environment = std::make_shared<platform::linux::Environment>(home.paths(), ":65003");
    setup.threads = 2;
    setup.main = main;
    // The user says yes to every share question.
    setup.askToShare = [](const std::string&, const std::string&, std::function<void(bool)> answer) { answer(true); };
    app = std::make_unique<HostApp>(std::move(setup));
  }
  ~LiveHost() { app->stop(); }

  bool start() {
    port = tavrin::test::startOnLoopback(*app);
    token =
        TokenStore(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile())).token().value_or("");
    return port != 0 && !token.empty();
  }
  api::PeerShelves& links() { return *app->kit().peerShelves(); }
  std::string id() { return links().identity(); }
  api::ShelfAccess& shelf() { return *app->kit().shelfAccess(); }
  // What the peer links show now, read on the main queue.
  std::vector<api::PeerShelf> remotes() {
    return runOn(*main, [this] { return links().rows(); });
  }
  bool isLive(const std::string& peer) {
    return runOn(*main, [&] { return links().live().count(peer) == 1; });
  }
  std::optional<ShelfItem> remoteItem(const std::string& peer, const std::string& preview) {
    for (const auto& remote : remotes()) {
      if (remote.id != peer) continue;
      for (const auto& item : remote.items)
        if (item.preview == preview) return item;
    }
    return std::nullopt;
  }

  std::string name;
  tavrin::test::TempHome home;
  tavrin::QueuePtr main;
  std::unique_ptr<HostApp> app;
  uint16_t port = 0;
  std::string token;
};

// The device's shelf connection to one host, on a queue of the test's.
struct Device {
  Device(const LiveHost& host, const std::shared_ptr<tavrin::ThreadPool>& pool)
      : queue(tavrin::AsioQueue::make(pool, "device " + host.name)) {
    connection = ShelfConnection::make(
        {queue, std::make_shared<tavrin::SystemClock>(), std::make_shared<platform::linux::BeastDialer>(pool)},
        tavrin::ConnectionTarget{"127.0.0.1", host.port, host.token});
    runOn(*queue, [this] {
      connection->onPeerPass = [this](const std::string& id, const std::optional<std::string>& pass) {
        std::lock_guard lock(mutex);
        if (pass) passes[id] = *pass;
      };
      connection->start();
    });
  }
  ~Device() {
    runOn(*queue, [this] { connection->stop(); });
  }
  template <class Fn>
  auto on(Fn fn) {
    return runOn(*queue, [&] { return fn(*connection); });
  }
  std::optional<std::string> pass(const std::string& id) {
    std::lock_guard lock(mutex);
    const auto found = passes.find(id);
    return found == passes.end() ? std::nullopt : std::optional(found->second);
  }
  // The host's peer list as the device last received it.
  std::vector<ShelfPeer> peers() {
    return on([](ShelfConnection& c) { return c.peers(); });
  }
  bool sees(const std::string& id, bool live) {
    for (const auto& peer : peers())
      if (peer.id == id) return peer.live == live;
    return false;
  }
  bool seesNone() { return peers().empty(); }

  tavrin::QueuePtr queue;
  std::shared_ptr<ShelfConnection> connection;
  std::mutex mutex;
  std::map<std::string, std::string> passes;
};

TEST(PeerLinksLive, TwoHostsPairedByADeviceShareTheirShelves) {
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto a = std::make_unique<LiveHost>("A", pool);
  auto b = std::make_unique<LiveHost>("B", pool);
  ASSERT_TRUE(a->start());
  ASSERT_TRUE(b->start());
  ASSERT_NE(a->app->kit().peerShelves(), nullptr);
  {
    Device toA(*a, pool);
    Device toB(*b, pool);
    auto live = [](Device& device) {
      return device.on([](ShelfConnection& c) { return c.state() == ShelfConnection::State::live; });
    };
    ASSERT_TRUE(waitUntil([&] { return live(toA) && live(toB); }));

    // A shares with B, and B with A, each through the device.
    toA.on([&](ShelfConnection& c) { c.askPeer(b->id(), "B"); });
    ASSERT_TRUE(waitUntil([&] { return toA.pass(b->id()).has_value(); }));
    toB.on([&](ShelfConnection& c) { c.addPeer(a->id(), "A", "127.0.0.1", a->port, *toA.pass(b->id())); });
    toB.on([&](ShelfConnection& c) { c.askPeer(a->id(), "A"); });
    ASSERT_TRUE(waitUntil([&] { return toB.pass(a->id()).has_value(); }));
    toA.on([&](ShelfConnection& c) { c.addPeer(b->id(), "B", "127.0.0.1", b->port, *toB.pass(a->id())); });

    ASSERT_TRUE(waitUntil([&] { return a->isLive(b->id()) && b->isLive(a->id()); }));
    EXPECT_TRUE(waitUntil([&] { return toA.sees(b->id(), true) && toB.sees(a->id(), true); }));

    // A text put on A shows on B and its content comes back whole.
    const std::string text = "from A, with love";
    ASSERT_TRUE(a->shelf().putText(text, "A", ShelfIntake::thisMacKind));
    ASSERT_TRUE(waitUntil([&] { return b->remoteItem(a->id(), text).has_value(); }));
    const auto textItem = *b->remoteItem(a->id(), text);
    std::promise<std::optional<tavrin::client::ShelfContent>> content;
    b->main->post(
        [&] { b->links().fetch(textItem.id, a->id(), [&](auto fetched) { content.set_value(std::move(fetched)); }); });
    auto fetched = content.get_future();
    ASSERT_EQ(fetched.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(fetched.get(), tavrin::client::ShelfContent::text(text));

    // A file of several pieces arrives in B's folder byte for byte.
    std::string bytes(200'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
    const auto source = a->home.root() / "data.bin";
    tavrin::test::writeText(source, bytes);
    ASSERT_TRUE(a->shelf().putFile(source, "data.bin", "A", ShelfIntake::thisMacKind, false));
    ASSERT_TRUE(waitUntil([&] { return b->remoteItem(a->id(), "data.bin").has_value(); }));
    const auto fileItem = *b->remoteItem(a->id(), "data.bin");
    const auto folder = b->home.root() / "Downloads";
    std::promise<std::optional<fs::path>> saved;
    b->main->post(
        [&] { b->links().fetchFile(fileItem, a->id(), folder, [&](auto file) { saved.set_value(std::move(file)); }); });
    auto placed = saved.get_future();
    ASSERT_EQ(placed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto file = placed.get();
    ASSERT_EQ(file, folder / "data.bin");
    EXPECT_EQ(tavrin::test::readText(*file), bytes);

    // B stops sharing with A: A hears it and forgets B, and both sides
    // report the other gone.
    b->main->post([&] { b->links().remove(a->id()); });
    EXPECT_TRUE(waitUntil([&] { return b->links().paired().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return a->links().paired().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return a->remotes().empty() && b->remotes().empty(); }));
    EXPECT_FALSE(a->isLive(b->id()));
    EXPECT_TRUE(waitUntil([&] { return toA.seesNone() && toB.seesNone(); }));
  }
  b.reset();
  a.reset();
  pool->stop();
}

}  // namespace peer_links_live_test
}  // namespace qel::app
