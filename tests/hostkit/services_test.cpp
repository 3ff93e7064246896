#include <gtest/gtest.h>

#include "hostkit/api/lock_after.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace services_test {

TEST(LockAfter, LocksFollowsTheChoice) {
  struct Case {
    LockAfter choice;
    bool lockedAtStart;
    bool locks;
  };
  for (auto c : {Case{LockAfter::automatic, true, true}, Case{LockAfter::automatic, false, false},
                 Case{LockAfter::always, false, true}, Case{LockAfter::never, true, false}}) {
    EXPECT_EQ(locks(c.choice, c.lockedAtStart), c.locks) << word(c.choice);
    EXPECT_EQ(lockAfterFromWord(word(c.choice)), c.choice);
  }
  EXPECT_EQ(lockAfterFromWord("Auto"), std::nullopt);
}

TEST(RecordingServices, PeerStoreNotifiesObserversOnChange) {
  tavrin::test::RecordingPeerStore store;
  int changes = 0;
  store.addObserver([&] { ++changes; });
  store.add("a1", "Studio", "100.64.0.2", 5290, "their");
  auto pass = store.issuePass("a1", "Studio");
  ASSERT_TRUE(pass);
  EXPECT_EQ(store.peerID(*pass), "a1");
  EXPECT_TRUE(store.remove("a1"));
  EXPECT_FALSE(store.remove("a1"));
  EXPECT_EQ(changes, 3);
}

TEST(RecordingServices, TailnetAndWakeRecordTheirCalls) {
  tavrin::test::RecordingTailnet tailnet;
  EXPECT_TRUE(tailnet.read(4).empty());
  EXPECT_EQ(tailnet.timeouts, std::vector<double>{4});
  tavrin::test::RecordingWake wake;
  wake.answer = tavrin::WakeRefusal::denied;
  EXPECT_EQ(wake.send("aa:bb:cc:dd:ee:ff"), tavrin::WakeRefusal::denied);
  EXPECT_EQ(wake.sent, std::vector<std::string>{"aa:bb:cc:dd:ee:ff"});
}

}  // namespace services_test
}  // namespace qel
