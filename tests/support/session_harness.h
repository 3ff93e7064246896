#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client_message.h"
#include "core/manual_queue.h"
#include "core/server_message.h"
#include "core/weak_call.h"
#include "hostkit/session/admission.h"
#include "hostkit/session/device_session.h"
#include "hostkit/session/remote_server.h"
#include "platform/fake/web_socket.h"
#include "tests/support/function_events.h"
#include "tests/support/recording_services.h"

namespace tavrin::test {

// A session server on manual queues (one timeline for the server and the
// main queue) and the in-memory network, with recording stand-ins for the
// capture, the input and the curtain. Devices are fake client ends; what
// they receive is read back as decoded messages.
struct SessionHarness {
  using Client = std::shared_ptr<platform::fake::WebSocketConnection>;
  static constexpr const char* token = "abcdefghijklmnopqrstuvwxyz012345";

  std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make();
  std::shared_ptr<ManualQueue> queue = ManualQueue::make("tavrin.server", timeline);
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main", timeline);
  std::shared_ptr<platform::fake::WebSocketNetwork> network = std::make_shared<platform::fake::WebSocketNetwork>();
  std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
  std::shared_ptr<RecordingInput> input = std::make_shared<RecordingInput>();
  std::shared_ptr<RecordingCurtain> curtain = std::make_shared<RecordingCurtain>();
  std::shared_ptr<FunctionEvents> events = std::make_shared<FunctionEvents>();
  std::shared_ptr<qel::RemoteServer> server;
  std::shared_ptr<qel::DeviceSession> session;
  // Lets devices in with the token; shelf connections only once a test
  // calls admitShelves().
  std::shared_ptr<qel::Admission> admission;
  int locks = 0;

  SessionHarness() {
    qel::RemoteServer::Setup setup;
    setup.tailscaleAddress = [] { return std::optional<std::string>("100.64.0.1"); };
    events->onLockRequested = [this] { ++locks; };
    server = qel::RemoteServer::make({queue, main, std::make_shared<ManualClock>(timeline), network, events},
                                     std::move(setup));
    session = qel::DeviceSession::make({server, screen, input, {}, nullptr, nullptr, nullptr, {}, {}});
    admitShelves(nullptr, {});
    server->start();
    timeline->runDue();
  }
  // Admission as the kit makes it: shelf connections with the token, or
  // with a pass `passes` knows, go to `shelf` (the shelf service).
  void admitShelves(
      std::shared_ptr<qel::PeerStore> passes,
      std::function<void(const std::shared_ptr<qel::Peer>&, const std::optional<qel::Admission::OtherHost>&)> shelf) {
    admission = qel::Admission::make({server, [] { return std::optional<std::string>(token); }, std::move(passes),
                                      tavrin::weakly(session, &qel::DeviceSession::admit), std::move(shelf)});
  }
  ~SessionHarness() { stop(); }
  // Closes everything. A fixture whose hooks record into its own members
  // calls it in TearDown, before those members go.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    queue->post([this] { server->stop(); });
    timeline->runDue();
  }
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  static ClientHello hello() {
    ClientHello hello;
    hello.token = token;
    hello.config = {1920, 8, 30};
    return hello;
  }
  // A device that has said hello with the token; everything due has run.
  Client device(ClientHello first = hello()) {
    auto client = network->connect("100.64.0.1", "100.64.0.2");
    client->start(queue, {});
    timeline->runDue();
    say(client, ClientMessage::Hello{std::move(first)});
    fresh(client);
    return client;
  }
  void say(const Client& client, const ClientMessage& message) {
    const auto text = *message.encode();
    client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
    timeline->runDue();
  }
  void advance(double seconds) { timeline->advance(seconds); }
  // Runs `work` on the server queue and everything it leads to.
  void onServer(std::function<void()> work) {
    queue->post(std::move(work));
    timeline->runDue();
  }

  // The texts the device received since the last look (activation's own
  // messages are already looked at by device()).
  std::vector<std::string> fresh(const Client& client) {
    std::vector<std::string> texts;
    const auto& all = client->received();
    auto& seen = seen_[client];
    for (; seen < all.size(); ++seen) texts.emplace_back(all[seen].data.begin(), all[seen].data.end());
    return texts;
  }
  static std::string text(const ServerMessage& message) { return *message.encode(); }

 private:
  // Held, so a new client never takes the count of a freed one's address.
  std::map<Client, size_t> seen_;
  bool stopped_ = false;
};

}  // namespace tavrin::test
