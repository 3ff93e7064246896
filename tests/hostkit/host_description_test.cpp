#include "hostkit/host_description.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "hostkit/display/display_watch.h"
#include "hostkit/input/system_actions.h"
#include "tests/support/host_kit_harness.h"
#include "tests/support/recording_services.h"

namespace qel {
namespace host_description_test {

using Words = std::vector<std::string>;

TEST(HostDescription, ActionsAreTheSystemsThenAllDisplaysThenAFitWhereModesChangeThenTheFeatures) {
  for (const bool fixedModes : {false, true}) {
    tavrin::test::HostKitHarness harness;
    harness.environment->displayConfig->update([&](auto& script) { script.fixedModes = fixedModes; });
    // What this system offers, as a SystemActions of its own on the same stand-ins tells it.
    auto& env = *harness.environment;
    Words expected = SystemActions({env.eventPoster(), env.spaces(), env.workspace(), env.screenLocker(),
                                    harness.queues.worker, nullptr})
                         .supportedActions();
    ASSERT_FALSE(expected.empty());
    expected.emplace_back("allDisplays");
    if (!fixedModes) expected.emplace_back("fitDesktop");
    expected.emplace_back("wake");  // the kit's own feature: shelf connections answer wake requests
    auto info = harness.kit->hostStatus()->hostInfo();
    EXPECT_EQ(info.actions, expected) << fixedModes;
    EXPECT_EQ(info.canFit(), !fixedModes);
    EXPECT_EQ(info.os, "linux");

    // Features add theirs after, in the order they were added.
    harness.kit->description().add("first", [](tavrin::HostInfo& i) { i.actions->emplace_back("first"); });
    harness.kit->description().add("second", [](tavrin::HostInfo& i) {
      i.actions->emplace_back("second");
      i.laptop = true;
    });
    expected.insert(expected.end(), {"first", "second"});
    info = harness.kit->hostStatus()->hostInfo();
    EXPECT_EQ(info.actions, expected);
    EXPECT_EQ(info.laptop, true);
    const auto steps = harness.kit->description().steps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(Words(steps.end() - 3, steps.end()), (Words{"wake", "first", "second"}));
    harness.stop();
  }
}

TEST(HostDescription, AHostWithACurtainOffersItBeforeWaking) {
  tavrin::test::HostKitHarness harness({}, {}, [](HostKit::Services& services) {
    services.curtain = std::make_shared<tavrin::test::RecordingCurtain>();
  });
  const auto actions = *harness.kit->hostStatus()->hostInfo().actions;
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(Words(actions.end() - 2, actions.end()), (Words{"curtain", "wake"}));
  harness.stop();
}

TEST(HostDescription, WithoutAWindowManagerOrLockerNoSystemActionIsOffered) {
  tavrin::test::HostKitHarness harness({}, [](const platform::Paths& paths) {
    auto environment = std::make_shared<platform::fake::Environment>(paths);
    environment->fakeSpaces->setSupported(false);
    return environment;
  });
  const auto actions = *harness.kit->hostStatus()->hostInfo().actions;
  for (const auto* word : {"spaceLeft", "spaceRight", "missionControl", "apps"})
    EXPECT_EQ(std::count(actions.begin(), actions.end(), word), 0) << word;
  harness.stop();
}

TEST(HostDescription, AScreenNotificationAndTheKitsOwnLookTellTheDeviceOnce) {
  tavrin::test::HostKitHarness harness;
  tavrin::LogCapture log;
  harness.environment->displays->add({1, {0, 0, 1440, 900}, true, 0});
  harness.environment->displays->add({2, {1440, 0, 1920, 1080}, false, 0});
  harness.kit->start({});
  harness.timeline->runDue();
  auto client = harness.device();
  harness.fresh(client);
  harness.environment->displays->remove(2);
  harness.kit->displaysChanged();
  harness.timeline->advance(DisplayWatch::settleTime);
  EXPECT_EQ(log.count("displays changed"), 1u);
  harness.timeline->advance(5);
  EXPECT_EQ(log.count("displays changed"), 1u);
  harness.stop();
}

}  // namespace host_description_test
}  // namespace qel
