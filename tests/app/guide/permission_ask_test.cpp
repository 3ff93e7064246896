#include "app/guide/permission_ask.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/manual_queue.h"
#include "platform/fake/defaults.h"
#include "platform/fake/workspace.h"
#include "tests/support/door_stand_ins.h"

namespace qel::app {
namespace permission_ask_test {

// The two permissions as a test sets them, each look counted.
class PermissionsStandIn final : public tavrin::test::HostStatusBase {
 public:
  bool preflightScreenCapture() override {
    ++screenLooks;
    return screen;
  }
  bool canPostInput() override {
    ++inputLooks;
    return input;
  }
  bool screen = false;
  bool input = false;
  int screenLooks = 0;
  int inputLooks = 0;
};

struct AskRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults = std::make_shared<platform::fake::Defaults>();
  std::shared_ptr<PermissionsStandIn> host = std::make_shared<PermissionsStandIn>();
  std::shared_ptr<platform::fake::Workspace> workspace = std::make_shared<platform::fake::Workspace>();
  int activations = 0;
  // Plays the worker too: what it opens is looked at once it ran.
  PermissionAsk ask{
      {main, defaults, host, workspace, {"test-pane:screen", "test-pane:input"}, [this] { ++activations; }, main}};
  std::vector<std::string> opened() {
    main->runDue();
    return workspace->opened();
  }
};

// Each permission with its own key, check and pane.
struct Kind {
  const char* name;
  void (PermissionAsk::*ask)(bool);
  bool PermissionsStandIn::*granted;
  int PermissionsStandIn::*looks;
  const char* key;
  const char* otherKey;
  const char* pane;
};
const Kind kinds[] = {
    {"screen", &PermissionAsk::screen, &PermissionsStandIn::screen, &PermissionsStandIn::screenLooks,
     "firstRunAskedScreenCapture", "firstRunAskedAccessibility", "test-pane:screen"},
    {"input", &PermissionAsk::input, &PermissionsStandIn::input, &PermissionsStandIn::inputLooks,
     "firstRunAskedAccessibility", "firstRunAskedScreenCapture", "test-pane:input"},
};

TEST(PermissionAskTest, FirstAskLeavesItToTheSystemALaterOneOpensThePane) {
  for (const auto& kind : kinds) {
    AskRig rig;
    (rig.ask.*kind.ask)(false);
    EXPECT_TRUE(rig.opened().empty()) << kind.name;
    EXPECT_EQ(rig.defaults->boolean(kind.key), true) << kind.name;
    EXPECT_FALSE(rig.defaults->stored(kind.otherKey)) << kind.name;
    (rig.ask.*kind.ask)(false);
    EXPECT_EQ(rig.opened(), std::vector<std::string>{kind.pane}) << kind.name;
    EXPECT_EQ((*rig.host).*kind.looks, 2) << kind.name;
    EXPECT_EQ(rig.activations, 3) << kind.name;
  }
}

TEST(PermissionAskTest, AskedBeforeOpensAtOnceAndAGrantedPermissionOpensNothing) {
  for (const auto& kind : kinds) {
    AskRig before;
    (before.ask.*kind.ask)(true);
    EXPECT_EQ(before.opened(), std::vector<std::string>{kind.pane}) << kind.name;

    AskRig granted;
    (*granted.host).*kind.granted = true;
    (granted.ask.*kind.ask)(true);
    (granted.ask.*kind.ask)(false);
    EXPECT_TRUE(granted.opened().empty()) << kind.name;
    EXPECT_EQ(granted.defaults->boolean(kind.key), true) << kind.name;
    EXPECT_EQ((*granted.host).*kind.looks, 2) << kind.name;

    // A key of the wrong type counts as never asked.
    AskRig odd;
    odd.defaults->set(kind.key, std::string("yes"));
    (odd.ask.*kind.ask)(false);
    EXPECT_TRUE(odd.opened().empty()) << kind.name;
    EXPECT_EQ(odd.defaults->boolean(kind.key), true) << kind.name;
  }
}

// This desktop has no settings page for a grant: nothing is opened, the
// check and the key are kept all the same.
TEST(PermissionAskTest, WithoutPanesNothingOpens) {
  auto defaults = std::make_shared<platform::fake::Defaults>();
  auto host = std::make_shared<PermissionsStandIn>();
  auto workspace = std::make_shared<platform::fake::Workspace>();
  const auto main = tavrin::ManualQueue::make("main");
  const tavrin::OnManualQueue onMain(*main);
  PermissionAsk ask({main, defaults, host, workspace, {}, {}, main});
  for (int i = 0; i < 2; ++i) {
    ask.screen(true);
    ask.input(true);
  }
  main->runDue();
  EXPECT_TRUE(workspace->opened().empty());
  EXPECT_EQ(host->screenLooks, 2);
  EXPECT_EQ(host->inputLooks, 2);
  EXPECT_EQ(defaults->boolean("firstRunAskedAccessibility"), true);
}

using PermissionAskDeathTest = ::testing::Test;

TEST_F(PermissionAskDeathTest, AnAskOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AskRig rig;
  EXPECT_DEATH(std::thread([&rig] { rig.ask.screen(false); }).join(), "runs off its queue main");
}

}  // namespace permission_ask_test
}  // namespace qel::app
