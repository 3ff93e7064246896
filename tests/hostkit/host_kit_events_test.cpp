// The kit's events for many listeners, and what the kit follows after its
// start: the local-connection rule and the problems it reports.
#include <gtest/gtest.h>

#include "core/client_message.h"
#include "core/file_chunk.h"
#include "hostkit/host_kit.h"
#include "hostkit/links/link_identity.h"
#include "hostkit/shelf/shelf_store.h"
#include "tests/support/host_kit_harness.h"

namespace qel {
namespace host_kit_events_test {

using tavrin::ClientMessage;
using Words = std::vector<std::string>;

// Writes what a listener heard into a trace, marking anything heard off
// the main queue.
std::shared_ptr<tavrin::test::FunctionEvents> recorder(const std::string& name, Words& trace,
                                                       const tavrin::QueuePtr& main) {
  auto events = std::make_shared<tavrin::test::FunctionEvents>();
  auto note = [&trace, name, main](const std::string& what) {
    trace.push_back(name + " " + what + (main->isCurrent() ? "" : " OFF MAIN"));
  };
  events->onShelfChanged = [note] { note("shelf"); };
  events->onShelfArrival = [note](const tavrin::ShelfItem& item, const std::optional<std::filesystem::path>& saved) {
    note("arrival " + item.name.value_or("?") + (saved ? " saved" : ""));
  };
  events->onCopyAsked = [note](const std::string& id) { note("copy " + id); };
  events->onPeersLive = [note](const std::set<std::string>& live) { note("live " + std::to_string(live.size())); };
  events->onPeersChanged = [note] { note("peers"); };
  events->onProblems = [note](const std::vector<HostProblem>& problems) {
    std::string words;
    for (auto problem : problems) words += " " + std::string(tavrin::rawValue(problem));
    note("problems" + words);
  };
  return events;
}

TEST(HostKitEvents, TwoListenersHearTheShelfWhatArrivesAndCopyRequestsOnTheMainQueueAndAGoneOneNothing) {
  tavrin::test::HostKitHarness harness;
  auto& kit = *harness.kit;
  Words trace;
  auto first = recorder("first", trace, harness.queues.main);
  auto second = recorder("second", trace, harness.queues.main);
  kit.addObserver(first);
  kit.addObserver(second);
  kit.start({});
  harness.timeline->runDue();
  trace.clear();

  // Changes of the shelf from any thread, told once per turn of the main queue.
  ASSERT_TRUE(kit.shelfAccess()->putText("one", "Studio", "mac"));
  ASSERT_TRUE(kit.shelfAccess()->putText("two", "Studio", "mac"));
  harness.timeline->runDue();
  EXPECT_EQ(trace, (Words{"first shelf", "second shelf"}));

  // A file a device puts on the shelf arrives for both.
  trace.clear();
  auto client = harness.environment->network->connect("127.0.0.1", "127.0.0.1");
  client->start(harness.queues.server, {});
  harness.timeline->runDue();
  harness.say(client, ClientMessage::ShelfHello{harness.token()});
  harness.say(client, ClientMessage::ShelfPutFile{7, "Pixel", "note.txt", 5, false});
  client->send(tavrin::FileChunk{7, 0, 1, tavrin::Bytes{'h', 'e', 'l', 'l', 'o'}}.encoded(),
               platform::WebSocketOpcode::binary);
  harness.timeline->runDue();
  EXPECT_EQ(trace, (Words{"first shelf", "second shelf", "first arrival note.txt", "second arrival note.txt"}));

  // The device's request to copy an item, by its id as sent.
  trace.clear();
  harness.say(client, ClientMessage::ShelfCopy{"../index.json"});
  harness.timeline->runDue();
  EXPECT_EQ(trace, (Words{"first copy ../index.json", "second copy ../index.json"}));

  // A listener that is gone is skipped.
  trace.clear();
  second.reset();
  ASSERT_TRUE(kit.shelfAccess()->putText("three", "Studio", "mac"));
  harness.timeline->runDue();
  EXPECT_EQ(trace, (Words{"first shelf"}));
}

TEST(HostKitEvents, ProblemsAreToldAtStartAndWhenALookFindsThemChanged) {
  tavrin::test::HostKitHarness harness;
  Words trace;
  auto listener = recorder("app", trace, harness.queues.main);
  harness.kit->addObserver(listener);
  harness.kit->start({});
  harness.timeline->runDue();
  EXPECT_EQ(trace, (Words{"app problems noTailscaleAddress"}));

  harness.environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
      {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.9", true}});
  harness.kit->hostStatus()->checkProblems();
  harness.kit->hostStatus()->checkProblems();
  harness.timeline->runDue();
  EXPECT_EQ(trace, (Words{"app problems noTailscaleAddress", "app problems"}));
}

// The links to other hosts follow whether local connections are allowed:
// a host on this machine is dialled once they are, and closed once they
// are not.
TEST(HostKitEvents, ThePeerLinksFollowTheLocalConnectionRuleAfterTheStart) {
  auto store = std::make_shared<tavrin::test::RecordingPeerStore>();
  store->set({LinkPeer{"0123456789abcdef0123456789abcdef", "Studio", "127.0.0.1", 5290, "their-pass", "our-pass"}});
  tavrin::test::HostKitHarness harness({}, {}, [&](HostKit::Services& services) {
    services.allowLocal = false;
    services.peers = {std::string("fedcba9876543210fedcba9876543210"), store};
  });
  Words trace;
  auto listener = recorder("app", trace, harness.queues.main);
  harness.kit->addObserver(listener);
  auto& dialer = *harness.environment->dialer;
  harness.kit->start({});
  harness.queues.main->post([&] { harness.kit->startPeerLinks(); });
  harness.timeline->runDue();
  EXPECT_TRUE(dialer.connections().empty());
  EXPECT_EQ(trace, (Words{"app problems noTailscaleAddress", "app live 0", "app peers"}));

  harness.kit->setLocalAllowed(true);
  harness.timeline->runDue();
  ASSERT_EQ(dialer.connections().size(), 1u);
  EXPECT_EQ(dialer.connections()[0]->remoteHost(), "127.0.0.1");

  harness.kit->setLocalAllowed(false);
  harness.timeline->runDue();
  EXPECT_TRUE(dialer.connections()[0]->closeCode());
  harness.queues.main->post([&] { harness.kit->stopPeerLinks(); });
  harness.timeline->runDue();
}

}  // namespace host_kit_events_test
}  // namespace qel
