// Opening a web address through the desktop, and telling the user when the
// desktop cannot: the scripted desktop, recorded questions, manual queues.
#include "app/links/desktop_link.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "platform/fake/workspace.h"
#include "tests/support/recording_alerts.h"

namespace qel::app {
namespace desktop_link_test {

// The opener alone says whether a program took the link: nothing is asked
// of the desktop before it runs (a browser named only by $BROWSER is no
// desktop default, and takes the link all the same).
TEST(DesktopLink, OpensWhereTheOpenerTakesTheLinkAndOtherwiseTellsWhy) {
  const std::string url = "https://example.test/page";
  struct Case {
    const char* what;
    bool hasProgram;
    bool starts;
    bool browserFails;
    bool opened;
    std::string told;
  };
  const Case cases[] = {
      {"a browser takes it", true, true, false, true, ""},
      {"the opener finds no program", false, true, false, false, DesktopLink::noProgramText(url)},
      {"the browser the session names fails", true, true, true, false, DesktopLink::browserFailedText(url)},
      {"the opener takes nothing", true, false, false, false, DesktopLink::notTakenText(url)},
  };
  for (const auto& c : cases) {
    auto timeline = tavrin::ManualTimeline::make();
    auto main = tavrin::ManualQueue::make("main", timeline);
    auto opener = tavrin::ManualQueue::make("opener", timeline);
    auto workspace = std::make_shared<platform::fake::Workspace>();
    workspace->setHasProgram(c.hasProgram);
    workspace->setOpens(c.starts);
    workspace->setBrowserFails(c.browserFails);
    tavrin::test::RecordingAlerts alerts;
    auto link = DesktopLink::make({main, opener, workspace, alerts.make(main)});
    std::optional<bool> answer;
    {
      tavrin::OnManualQueue onMain(*main);
      // Asked from a window: an alert opens over it.
      link->open(
          url, [&answer](bool opened) { answer = opened; }, 0x4a00003);
    }
    EXPECT_TRUE(workspace->opened().empty()) << c.what << ": the opener is waited for off the main queue";
    timeline->advance(0);
    EXPECT_EQ(answer, c.opened) << c.what;
    EXPECT_EQ(workspace->opened(), c.opened ? std::vector<std::string>{url} : std::vector<std::string>{}) << c.what;
    EXPECT_TRUE(workspace->linksAsked().empty()) << c.what << ": the desktop's default is not asked first";
    if (c.told.empty()) {
      EXPECT_TRUE(alerts.windows.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(alerts.windows.size(), 1u) << c.what;
    EXPECT_EQ(alerts.windows[0]->content.message, DesktopLink::failedTitle) << c.what;
    EXPECT_EQ(alerts.windows[0]->over, 0x4a00003u) << c.what;
    EXPECT_EQ(alerts.windows[0]->content.informative, c.told) << c.what;
    EXPECT_NE(c.told.find(url), std::string::npos) << c.what << ": the address is named";
  }
}

}  // namespace desktop_link_test
}  // namespace qel::app
