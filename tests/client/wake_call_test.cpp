// Wake requests over scripted shelf links on virtual time.
#include "client/wake_call.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"

namespace tavrin::client {
namespace wake_call_test {

using Result = WakeCall::Result;

// A shelf link that records what it was asked and lets the test answer.
class ScriptedLink final : public ShelfLink {
 public:
  explicit ScriptedLink(ConnectionTarget target) : target(std::move(target)) {}
  void start(Events given) override {
    ++starts;
    events = given;
    kept = std::move(given);
  }
  void stop() override {
    ++stops;
    events = {};
  }
  void wake(const std::string& mac) override { wakes.push_back(mac); }
  void armWake() override { ++arms; }

  ConnectionTarget target;
  Events events;  // dropped at stop(), as the contract says
  Events kept;    // what a late answer racing the stop would still reach
  int starts = 0, stops = 0, arms = 0;
  std::vector<std::string> wakes;
};

struct Harness {
  std::shared_ptr<ManualQueue> main = ManualQueue::make("main");
  WakeCall call{main, [this](const ConnectionTarget& target) {
                  links.push_back(std::make_shared<ScriptedLink>(target));
                  return links.back();
                }};
  std::vector<std::shared_ptr<ScriptedLink>> links;
  std::vector<std::pair<Result, double>> results;

  static WakeCall::Relay relay(const std::string& name) {
    return {name, ConnectionTarget{name + ".ts.net", 5290, "pass"}};
  }
  void send(const std::string& mac, std::vector<WakeCall::Relay> relays) {
    call.send(mac, std::move(relays), [this](const Result& result) { results.emplace_back(result, main->now()); });
    main->runDue();
  }
  void answer(size_t link, const std::string& mac, std::optional<std::string> reason) {
    links.at(link)->events.woke(mac, reason);
    main->runDue();
  }
};

TEST(WakeCall, TriesTheRelaysInOrderUntilOneConfirms) {
  Harness h;
  const double start = h.main->now();
  h.send("aa:bb:cc:dd:ee:ff", {Harness::relay("one"), Harness::relay("two"), Harness::relay("three")});
  ASSERT_EQ(h.links.size(), 1u);
  EXPECT_EQ(h.links[0]->target.host, "one.ts.net");
  EXPECT_EQ(h.links[0]->wakes, std::vector<std::string>{"aa:bb:cc:dd:ee:ff"});
  h.main->advance(WakeCall::perRelay);  // the first stays silent
  ASSERT_EQ(h.links.size(), 2u);
  h.answer(1, "aa:bb:cc:dd:ee:ff", "noNetwork");
  ASSERT_EQ(h.links.size(), 3u);
  h.answer(2, "aa:bb:cc:dd:ee:ff", std::nullopt);
  ASSERT_EQ(h.results.size(), 1u);
  EXPECT_EQ(h.results[0].first, Result(WakeCall::Sent{"three"}));
  EXPECT_DOUBLE_EQ(h.results[0].second - start, WakeCall::perRelay);
  // Each connection lived for its turn only.
  for (const auto& link : h.links) {
    EXPECT_EQ(link->starts, 1);
    EXPECT_EQ(link->stops, 1);
  }
  h.main->advance(3 * WakeCall::perRelay);
  EXPECT_EQ(h.results.size(), 1u);
}

TEST(WakeCall, TellsTheLastRefusalOrUnreachable) {
  {
    SCOPED_TRACE("two refusals give the second");
    Harness h;
    h.send("aa:bb:cc:dd:ee:ff", {Harness::relay("one"), Harness::relay("two")});
    h.answer(0, "aa:bb:cc:dd:ee:ff", "notAllowed");
    h.answer(1, "aa:bb:cc:dd:ee:ff", "denied");
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0].first, Result(WakeCall::Refused{"two", "denied"}));
  }
  {
    SCOPED_TRACE("a refusal, then silence, keeps the refusal");
    Harness h;
    h.send("aa:bb:cc:dd:ee:ff", {Harness::relay("one"), Harness::relay("two")});
    h.answer(0, "aa:bb:cc:dd:ee:ff", "noNetwork");
    h.main->advance(WakeCall::perRelay);
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0].first, Result(WakeCall::Refused{"one", "noNetwork"}));
  }
  {
    SCOPED_TRACE("a refused pass moves on at once");
    Harness h;
    const double start = h.main->now();
    h.send("aa:bb:cc:dd:ee:ff", {Harness::relay("one")});
    h.links[0]->events.state(ShelfLink::State::connecting);
    h.links[0]->events.state(ShelfLink::State::refused);
    h.main->runDue();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], std::make_pair(Result(WakeCall::Unreachable{}), start));
    EXPECT_EQ(h.links[0]->stops, 1);
  }
  {
    SCOPED_TRACE("no relays: unreachable, on the main queue");
    Harness h;
    h.call.send("aa:bb:cc:dd:ee:ff", {}, [&](const Result& result) { h.results.emplace_back(result, 0); });
    EXPECT_TRUE(h.results.empty());
    h.main->runDue();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0].first, Result(WakeCall::Unreachable{}));
  }
}

TEST(WakeCall, IgnoresAnswersForAnotherMacOrAfterTheTurn) {
  Harness h;
  h.send("aa:bb:cc:dd:ee:ff", {Harness::relay("one"), Harness::relay("two")});
  h.answer(0, "AA:BB:CC:DD:EE:FF", std::nullopt);
  h.answer(0, "aa:bb:cc:dd:ee:00", std::nullopt);
  EXPECT_TRUE(h.results.empty());
  EXPECT_EQ(h.links.size(), 1u);
  h.main->advance(WakeCall::perRelay);
  ASSERT_EQ(h.links.size(), 2u);
  // The first relay's late confirmation, racing its stop, counts for nothing.
  h.links[0]->kept.woke("aa:bb:cc:dd:ee:ff", std::nullopt);
  h.main->runDue();
  EXPECT_TRUE(h.results.empty());
  h.main->advance(WakeCall::perRelay);
  ASSERT_EQ(h.results.size(), 1u);
  EXPECT_EQ(h.results[0].first, Result(WakeCall::Unreachable{}));
}

TEST(WakeCall, ArmTakesTheFirstAnswerOrFalseAfterTheLimit) {
  Harness h;
  std::vector<bool> answers;
  h.call.arm(ConnectionTarget{"pc.ts.net", 5290, "pass"}, [&](bool armed) { answers.push_back(armed); });
  ASSERT_EQ(h.links.size(), 1u);
  EXPECT_EQ(h.links[0]->arms, 1);
  h.main->advance(WakeCall::perRelay - 0.1);
  EXPECT_TRUE(answers.empty());
  h.main->advance(0.1);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(h.links[0]->stops, 1);
  h.links[0]->kept.armed(true);
  h.main->runDue();
  EXPECT_EQ(answers, std::vector<bool>{false});

  h.call.arm(ConnectionTarget{"pc.ts.net", 5290, "pass"}, [&](bool armed) { answers.push_back(armed); });
  h.links[1]->events.armed(true);
  h.links[1]->kept.armed(false);
  h.main->advance(WakeCall::perRelay);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_EQ(h.links[1]->stops, 1);
}

TEST(WakeCall, DescribesEachOutcome) {
  const struct {
    Result result;
    std::string text;
  } cases[] = {
      {WakeCall::Sent{"書斎"}, "書斎 から 居間のPC に起こす合図を送りました。起きるまで少しかかります。"},
      {WakeCall::Refused{"書斎", "notAllowed"}, "書斎 の Tavrin Veru で「同じネットワークの機器を起こす」がオフです。"},
      {WakeCall::Refused{"書斎", "noNetwork"}, "書斎 が家のネットワークにつながっていません。"},
      {WakeCall::Refused{"書斎", "denied"},
       "書斎 で合図を送れませんでした。そのパソコンのファイアウォールが、同じネットワークへの "
       "Tavrin Veru の合図を止めていないか確かめてください。"},
      {WakeCall::Refused{"書斎", "Denied"}, "書斎 が起こす合図を送れませんでした。"},
      {WakeCall::Refused{"書斎", "busy"}, "書斎 が起こす合図を送れませんでした。"},
      {WakeCall::Unreachable{}, "起こす合図を送れる Tavrin Veru につながりませんでした。"},
  };
  for (const auto& c : cases) EXPECT_EQ(WakeCall::describe(c.result, "居間のPC"), c.text);
}

}  // namespace wake_call_test
}  // namespace tavrin::client
