// Handing locations to the desktop on a queue of its own: asks for the same
// location join, different ones wait up to a bound. The scripted desktop,
// manual queues.
#include "app/links/desktop_opener.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/workspace.h"

namespace qel::app {
namespace desktop_opener_test {

using Outcome = DesktopOpener::Outcome;

struct OpenerRig {
  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main", timeline);
  std::shared_ptr<tavrin::ManualQueue> queue = tavrin::ManualQueue::make("opener", timeline);
  std::shared_ptr<platform::fake::Workspace> workspace = std::make_shared<platform::fake::Workspace>();
  std::shared_ptr<DesktopOpener> opener = DesktopOpener::make({main, queue, workspace});
  std::vector<std::pair<std::string, Outcome>> answers;

  std::function<void(Outcome)> answer(std::string who) {
    return [this, who](Outcome outcome) { answers.emplace_back(who, outcome); };
  }
  void open(const std::string& url, std::string who) {
    tavrin::OnManualQueue onMain(*main);
    opener->open(url, answer(std::move(who)));
  }
  void reveal(const std::filesystem::path& file, std::string who) {
    tavrin::OnManualQueue onMain(*main);
    opener->reveal(file, answer(std::move(who)));
  }
};

// A flood of clicks on one location starts the desktop's program once, and
// every click hears how it went; once it is answered, the next click asks
// again.
TEST(DesktopOpener, AsksForOneLocationJoinWhileItIsOnItsWay) {
  OpenerRig rig;
  for (int i = 0; i < 100; ++i) rig.reveal("/home/u/Downloads/a.pdf", "reveal");
  rig.open("https://example.test/", "open 1");
  rig.open("https://example.test/", "open 2");
  EXPECT_TRUE(rig.workspace->revealed().empty()) << "never on the main queue";
  rig.timeline->advance(0);
  EXPECT_EQ(rig.workspace->revealed(), std::vector<std::filesystem::path>{"/home/u/Downloads/a.pdf"});
  EXPECT_EQ(rig.workspace->opened(), std::vector<std::string>{"https://example.test/"});
  ASSERT_EQ(rig.answers.size(), 102u);
  for (const auto& [who, outcome] : rig.answers) EXPECT_EQ(outcome, Outcome::taken) << who;

  rig.workspace->setHasProgram(false);
  rig.open("https://example.test/", "again");
  rig.timeline->advance(0);
  EXPECT_EQ(rig.workspace->opened().size(), 1u);
  ASSERT_EQ(rig.answers.size(), 103u);
  EXPECT_EQ(rig.answers.back(), std::make_pair(std::string("again"), Outcome::noProgram));
}

// Different locations wait up to the bound; one more is answered busy at
// once and asks nothing of the desktop, and there is room again once the
// waiting ones were answered.
TEST(DesktopOpener, DifferentLocationsWaitUpToABoundAndOneMoreIsBusy) {
  OpenerRig rig;
  for (size_t i = 0; i < DesktopOpener::maxWaiting; ++i) rig.open("https://example.test/" + std::to_string(i), "in");
  rig.reveal("/tmp/one-more", "one more");
  ASSERT_EQ(rig.answers.size(), 1u);
  EXPECT_EQ(rig.answers[0], std::make_pair(std::string("one more"), Outcome::busy));
  // Joining one that waits is no new location.
  rig.open("https://example.test/0", "joined");
  EXPECT_EQ(rig.answers.size(), 1u);
  rig.timeline->advance(0);
  EXPECT_EQ(rig.workspace->opened().size(), DesktopOpener::maxWaiting);
  EXPECT_TRUE(rig.workspace->revealed().empty());
  EXPECT_EQ(rig.answers.size(), DesktopOpener::maxWaiting + 2);
  rig.workspace->setOpens(false);
  rig.reveal("/tmp/one-more", "later");
  rig.timeline->advance(0);
  EXPECT_EQ(rig.answers.back(), std::make_pair(std::string("later"), Outcome::failed));
}

}  // namespace desktop_opener_test
}  // namespace qel::app
