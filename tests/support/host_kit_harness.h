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
#include "hostkit/api/host_status.h"
#include "hostkit/api/pairing.h"
#include "hostkit/api/shelf_access.h"
#include "hostkit/host_kit.h"
#include "hostkit/links/shelf_service.h"
#include "hostkit/session/token_store.h"
#include "platform/fake/environment.h"
#include "tests/support/function_events.h"
#include "tests/support/recording_services.h"
#include "tests/support/temp_home.h"

namespace tavrin::test {

// The whole host kit on the stand-ins: every queue a manual one on one
// timeline, the fake environment (its in-memory network among it), a
// recording capture and the events as functions. Devices are fake client
// ends on the loopback listener.
struct HostKitHarness {
  using Client = std::shared_ptr<platform::fake::WebSocketConnection>;

  std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make();
  // The kit keeps its shelf below it.
  TempHome home;
  std::shared_ptr<platform::fake::Environment> environment =
      std::make_shared<platform::fake::Environment>(home.paths());
  std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
  std::shared_ptr<FunctionEvents> events = std::make_shared<FunctionEvents>();
  qel::HostQueues queues = manualQueues(timeline);
  std::shared_ptr<qel::HostKit> kit;

  using MakeEnvironment = std::function<std::shared_ptr<platform::fake::Environment>(const platform::Paths&)>;

  // `prepare` sees the home's paths before the kit is made (to lay out files);
  // `makeEnvironment` replaces the stand-ins' environment (to put a real
  // service in place of one of them).
  // `configure` may change the kit's services last.
  explicit HostKitHarness(const std::function<void(const platform::Paths&)>& prepare = {},
                          const MakeEnvironment& makeEnvironment = {},
                          const std::function<void(qel::HostKit::Services&)>& configure = {}) {
    if (prepare) prepare(home.paths());
    if (makeEnvironment) environment = makeEnvironment(home.paths());
    qel::HostKit::Services services;
    services.queues = queues;
    services.clock = std::make_shared<ManualClock>(timeline);
    services.environment = environment;
    services.port = 0;
    services.allowLocal = true;
    services.makeScreen = [screen = screen](const qel::HostKit::Parts&) { return screen; };
    if (configure) configure(services);
    kit = qel::HostKit::make(std::move(services));
    kit->addObserver(events);
  }
  ~HostKitHarness() { stop(); }
  // Stops the kit and runs what that leads to. A fixture whose events
  // record into its own members calls it in TearDown, before those go.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    queues.server->post([kit = kit] { kit->stop(); });
    timeline->runDue();
  }
  HostKitHarness(const HostKitHarness&) = delete;
  HostKitHarness& operator=(const HostKitHarness&) = delete;

  static qel::HostQueues manualQueues(const std::shared_ptr<ManualTimeline>& timeline) {
    auto queue = [&](const char* label) { return ManualQueue::make(label, timeline); };
    qel::HostQueues queues;
    queues.main = queue("main");
    queues.server = queue("tavrin.server");
    queues.worker = queue("tavrin.worker");
    queues.input = queue("tavrin.input");
    queues.capture = queue("tavrin.capture");
    queues.audio = queue("tavrin.audio");
    queues.captureWorker = queue("tavrin.capture.worker");
    queues.video = queue("tavrin.video");
    queues.shelfImage = queue(qel::queue_labels::shelfImage);
    queues.shelfExpiry = queue(qel::queue_labels::shelfExpiry);
    queues.shelfPrune = queue(qel::queue_labels::shelfPrune);
    queues.shelfThumb = queue(qel::queue_labels::shelfThumb);
    queues.shelfFile = queue(qel::queue_labels::shelfFile);
    queues.fileNotice = queue(qel::queue_labels::fileNotice);
    queues.opener = queue(qel::queue_labels::opener);
    return queues;
  }

  // The token the kit's store keeps in the environment's keychain.
  std::string token() const { return qel::TokenStore(environment->keychain()).token().value_or(""); }

  // A device on loopback that has said hello with the token (and asked for
  // cursor shapes when `cursorShapes`); everything due has run.
  Client device(std::optional<std::string> name = std::nullopt, bool cursorShapes = false) {
    auto client = environment->network->connect("127.0.0.1", "127.0.0.1");
    client->start(queues.server, {});
    timeline->runDue();
    ClientHello hello;
    hello.token = token();
    hello.config = {1920, 8, 30};
    hello.name = std::move(name);
    if (cursorShapes) hello.cursorShapes = true;
    say(client, ClientMessage::Hello{hello});
    return client;
  }
  void say(const Client& client, const ClientMessage& message) {
    const auto text = *message.encode();
    client->send(std::vector<uint8_t>(text.begin(), text.end()), platform::WebSocketOpcode::text);
    timeline->runDue();
  }
  // The names of what the device received since the last look.
  std::vector<std::string> fresh(const Client& client) {
    std::vector<std::string> names;
    const auto& all = client->received();
    auto& seen = seen_[client];
    for (; seen < all.size(); ++seen) {
      const auto& data = all[seen].data;
      auto decoded = ServerMessage::decode(std::string(data.begin(), data.end()));
      names.emplace_back(decoded ? decoded->caseName() : "binary");
    }
    return names;
  }

 private:
  std::map<Client, size_t> seen_;
  bool stopped_ = false;
};

}  // namespace tavrin::test
