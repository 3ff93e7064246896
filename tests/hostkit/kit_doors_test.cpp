// The doors the application's windows use, over a whole kit on stand-ins.
#include <gtest/gtest.h>

#include "core/shelf_item.h"
#include "hostkit/host_kit.h"
#include "hostkit/shelf_store.h"
#include "platform/event_poster.h"
#include "platform/fake/capture_backend.h"
#include "tests/support/host_kit_harness.h"

namespace qel {
namespace {

TEST(KitDoors, TheStatusDoorAnswersWhatTheMachineOffersAndNothingOnceTheKitIsGone) {
  std::shared_ptr<api::HostStatus> status;
  {
    tavrin::test::HostKitHarness harness;
    status = harness.kit->hostStatus();
    EXPECT_EQ(status->tailscaleAddress(), std::nullopt);
    harness.environment->fakeInterfaces()->set(std::vector<platform::InterfaceAddress>{
        {"tailscale0", platform::InterfaceAddress::Family::ipv4, "100.64.0.9", true}});
    EXPECT_EQ(status->tailscaleAddress(), "100.64.0.9");
    EXPECT_TRUE(status->preflightScreenCapture());
    harness.environment->capture->setPermitted(false);
    EXPECT_FALSE(status->preflightScreenCapture());
    EXPECT_TRUE(status->canPostInput());
    // Without a device the commands change nothing.
    status->revertFit();
    status->returnSound();
    status->giveSoundBack();
    harness.timeline->runDue();
  }
  EXPECT_EQ(status->tailscaleAddress(), std::nullopt);
  EXPECT_FALSE(status->canPostInput());
  status->returnSound();
  // Where there is no display server, input is posted nowhere.
  EXPECT_FALSE(platform::DiscardingEventPoster().reachesSession());
}

TEST(KitDoors, TheShelfDoorReadsAndPrunesTheOneShelf) {
  tavrin::test::HostKitHarness harness;
  auto shelf = harness.kit->shelfAccess();
  EXPECT_TRUE(shelf->rows().empty());
  harness.kit->shelf()->takeFromPhone(CopiedText{"hello"}, "iPad");
  harness.timeline->runDue();
  const auto rows = shelf->rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].from, "iPad");
  EXPECT_EQ(shelf->thumbnail(rows[0].id), std::nullopt);  // a text has none
  EXPECT_FALSE(shelf->pruneNow());
}

}  // namespace
}  // namespace qel
