// Link facts over the in-memory defaults, and the notifications they post.
#include "client/link_facts.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/defaults.h"

namespace tavrin::client {
namespace link_facts_test {

const HostNetwork home{"aa:bb:cc:00:00:01", "192.168.1.10", 24};

struct Harness {
  std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make();
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main", timeline);
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(timeline);
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>(main);
  LinkFacts::Store store{defaults, center, clock};
  std::vector<std::string> posted;
  NotificationCenter::Observation observation =
      center->observe(LinkFacts::changed, [this](const std::string& key) { posted.push_back(key); });

  // The stored JSON text.
  std::string stored(const std::string& key) const {
    const auto bytes = defaults->data(key);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "";
  }
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

HostInfo hello(std::optional<HostNetwork> network, std::vector<std::string> actions = {"wake"},
               std::optional<bool> wakeArmed = std::nullopt, std::optional<bool> laptop = std::nullopt) {
  HostInfo info;
  info.network = std::move(network);
  info.actions = std::move(actions);
  info.wakeArmed = wakeArmed;
  info.laptop = laptop;
  return info;
}

TEST(LinkFacts, RememberStoresAndPostsOnlyWhatChanged) {
  Harness h;
  h.store.remember(hello(home), "mac.study");
  const auto first = h.store.load("mac.study");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->network, home);
  EXPECT_EQ(first->learned, Date::fromUnix(h.clock->now()));
  EXPECT_TRUE(h.posted.empty());  // delivered on the main queue
  h.main->runDue();
  EXPECT_EQ(h.posted, std::vector<std::string>{"mac.study"});

  const struct {
    const char* name;
    HostInfo info;
    bool posts;
  } steps[] = {
      {"the same greeting again", hello(home), false},
      {"a greeting without network keeps the stored one", hello(std::nullopt), false},
      {"another feature", hello(std::nullopt, {"curtain", "wake"}), true},
      {"the same features again", hello(std::nullopt, {"curtain", "wake"}), false},
      {"armed told", hello(std::nullopt, {"curtain", "wake"}, false), true},
      {"laptop told", hello(std::nullopt, {"curtain", "wake"}, false, true), true},
      {"laptop no longer told", hello(std::nullopt, {"curtain", "wake"}, false), true},
      {"a new network", hello(HostNetwork{home.mac, "10.0.0.5", 8}, {"curtain", "wake"}, false), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    h.timeline->advance(60);
    const auto before = h.store.load("mac.study");
    const int writes = h.defaults->writes();
    h.posted.clear();
    h.store.remember(step.info, "mac.study");
    h.main->runDue();
    const auto after = h.store.load("mac.study");
    ASSERT_TRUE(after);
    EXPECT_EQ(h.posted.size(), step.posts ? 1u : 0u);
    EXPECT_EQ(h.defaults->writes(), writes + (step.posts ? 1 : 0));
    EXPECT_EQ(after->learned == before->learned, !step.posts);
    EXPECT_EQ(after->network, step.info.network ? step.info.network : before->network);
  }
}

TEST(LinkFacts, JsonLeavesOutWhatIsAbsentAndBadFactsCountAsNone) {
  Harness h;
  h.store.remember(hello(std::nullopt, {}), "k");
  EXPECT_EQ(h.stored("k"), R"({"features":[],"learned":)" +
                               std::to_string(int64_t(Date::fromUnix(h.clock->now()).sinceReference)) + ".0}");
  h.store.remember(hello(home, {"wake"}, true, false), "k");
  const auto facts = wire::decode<LinkFacts>(h.stored("k"));
  ASSERT_TRUE(facts);
  EXPECT_EQ(*facts, *h.store.load("k"));
  EXPECT_NE(h.stored("k").find(R"("network":{"mac":"aa:bb:cc:00:00:01","address":"192.168.1.10","prefix":24})"),
            std::string::npos);
  EXPECT_NE(h.stored("k").find(R"("wakeArmed":true)"), std::string::npos);
  EXPECT_NE(h.stored("k").find(R"("laptop":false)"), std::string::npos);

  const std::vector<platform::DefaultsValue> bads{bytesOf("{}"),
                                                  bytesOf("x"),
                                                  Bytes{},
                                                  std::string(R"({"features":[],"learned":1})"),
                                                  int64_t(3),
                                                  bytesOf(R"({"features":"wake","learned":1})"),
                                                  bytesOf(R"({"features":[],"learned":1,"laptop":"yes"})"),
                                                  bytesOf(R"({"features":[],"learned":"today"})")};
  h.main->runDue();
  for (const auto& bad : bads) {
    h.defaults->set("bad", bad);
    EXPECT_FALSE(h.store.load("bad")) << bad.index();
    h.posted.clear();
    h.store.remember(hello(std::nullopt, {}), "bad");
    h.main->runDue();
    EXPECT_TRUE(h.store.load("bad"));
    EXPECT_EQ(h.posted, std::vector<std::string>{"bad"});
  }
}

TEST(LinkFacts, MarkArmedOnlyWhereFactsAreStored) {
  Harness h;
  h.store.markArmed("nothing");
  h.main->runDue();
  EXPECT_FALSE(h.defaults->stored("nothing"));
  EXPECT_TRUE(h.posted.empty());

  h.store.remember(hello(home, {"wake"}, false), "pc");
  const auto before = *h.store.load("pc");
  h.timeline->advance(60);
  h.store.markArmed("pc");
  h.store.markArmed("pc");
  h.main->runDue();
  auto expected = before;
  expected.wakeArmed = true;
  EXPECT_EQ(*h.store.load("pc"), expected);
  EXPECT_EQ(h.posted, (std::vector<std::string>{"pc", "pc", "pc"}));
}

TEST(LinkFacts, CanWakeNeedsWakeANetworkSharedAndAnotherMachine) {
  const LinkFacts relay{home, {"curtain", "wake"}, {}, std::nullopt, std::nullopt};
  EXPECT_TRUE(relay.canWakeOthers());
  EXPECT_TRUE(relay.canWake({"aa:bb:cc:00:00:02", "192.168.1.77", 24}));
  EXPECT_FALSE(relay.canWake(home));                                       // itself
  EXPECT_FALSE(relay.canWake({"aa:bb:cc:00:00:02", "192.168.2.77", 24}));  // another network
  EXPECT_FALSE(relay.canWake({"aa:bb:cc:00:00:02", "192.168.1.77", 16}));  // another prefix
  const LinkFacts noWake{home, {"curtain"}, {}, std::nullopt, std::nullopt};
  const LinkFacts noNetwork{std::nullopt, {"wake"}, {}, std::nullopt, std::nullopt};
  EXPECT_FALSE(noWake.canWakeOthers());
  EXPECT_FALSE(noNetwork.canWakeOthers());
  EXPECT_FALSE(noWake.canWake({"aa:bb:cc:00:00:02", "192.168.1.77", 24}));
}

TEST(NotificationCenter, DeliversByNameOnTheMainQueueToObserversStillThere) {
  auto main = ManualQueue::make("main");
  NotificationCenter center(main);
  std::vector<std::string> heard;
  auto a = center.observe("a", [&](const std::string& object) { heard.push_back("a:" + object); });
  auto b = center.observe("b", [&](const std::string& object) { heard.push_back("b:" + object); });
  auto gone = center.observe("a", [&](const std::string& object) { heard.push_back("gone:" + object); });
  center.post("a", "1");
  center.post("c", "2");
  gone.cancel();  // after the post, before the delivery
  center.post("b", "3");
  EXPECT_TRUE(heard.empty());
  main->runDue();
  EXPECT_EQ(heard, (std::vector<std::string>{"a:1", "b:3"}));
  { auto moved = std::move(a); }
  center.post("a", "4");
  main->runDue();
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace link_facts_test
}  // namespace tavrin::client
