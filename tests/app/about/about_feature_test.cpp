#include "app/about/about_feature.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/settings/link_settings_texts.h"
#include "core/manual_queue.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace about_feature_test {

// The feature as the app root makes it: from a context with the windows'
// questions and the build's version, answering the menu's about command.
struct AboutRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::test::RecordingAlerts recorded;
  MenuCommands commands;
  std::shared_ptr<Feature> feature;

  explicit AboutRig(bool withAlerts) {
    FeatureContext context;
    context.queues.main = main;
    if (withAlerts) context.alerts = recorded.make(main);
    context.version = "1.4.2";
    feature = makeAboutFeature(context);
    feature->addCommands(commands);
    alerts = context.alerts;
  }
  // Chooses the command on the main queue, as the menu does.
  bool choose() {
    bool ran = false;
    main->post([&] { ran = commands.run(MenuCommand::about); });
    main->runDue();
    return ran;
  }
  std::shared_ptr<ModelessAlerts> alerts;
};

// The command shows the name and version in a question of one answer;
// choosing it again brings the open one forward, and Escape answers it.
TEST(AboutFeatureTest, TheCommandShowsTheNameAndVersionOnce) {
  AboutRig rig(true);
  ASSERT_TRUE(rig.choose());
  ASSERT_EQ(rig.recorded.windows.size(), 1u);
  const auto& window = *rig.recorded.windows[0];
  EXPECT_EQ(window.content, AboutFeature::content("1.4.2"));
  EXPECT_EQ(window.content.message, "Tavrin Veru");
  EXPECT_EQ(window.content.informative, LinkSettingsTexts::version("1.4.2"));
  ASSERT_EQ(window.content.buttons.size(), 1u);
  EXPECT_EQ(window.content.buttons[0].title, "OK");

  ASSERT_TRUE(rig.choose());
  EXPECT_EQ(rig.recorded.windows.size(), 1u);
  EXPECT_EQ(window.fronted, 2);

  rig.main->post([&] { EXPECT_TRUE(window.handlers.escape()); });
  rig.main->runDue();
  EXPECT_EQ(rig.recorded.open(), 0u);
  // Closed, it opens anew.
  rig.choose();
  EXPECT_EQ(rig.recorded.windows.size(), 2u);
}

// Without the windows' questions (headless) the command runs and shows nothing.
TEST(AboutFeatureTest, WithoutQuestionsNothingShows) {
  AboutRig rig(false);
  EXPECT_TRUE(rig.choose());
  EXPECT_TRUE(rig.recorded.windows.empty());
}

using AboutFeatureDeathTest = ::testing::Test;

// The question belongs to the main queue: the command run anywhere else stops
// the process.
TEST_F(AboutFeatureDeathTest, TheCommandOffTheMainQueueStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AboutRig rig(true);
  EXPECT_DEATH(std::thread([&rig] { rig.commands.run(MenuCommand::about); }).join(), "runs off its queue main");
}

}  // namespace about_feature_test
}  // namespace qel::app
