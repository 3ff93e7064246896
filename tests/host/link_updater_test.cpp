#include "host/link_updater.h"

#include <gtest/gtest.h>

namespace qel::app {
namespace link_updater_test {

TEST(LinkUpdater, UpdatingNeedsBothTheFeedAndTheKey) {
  struct Case {
    const char* what;
    LinkUpdater::Feed feed;
    bool canUpdate;
  };
  const Case cases[] = {
      {"the shipped build", LinkUpdater::shipped(), false},
      {"a feed alone", {"https://updates.invalid/feed.xml", std::nullopt}, false},
      {"a key alone", {std::nullopt, "key"}, false},
      {"both, even empty", {"", ""}, true},
  };
  for (const auto& c : cases) {
    LinkUpdater updater(c.feed);
    EXPECT_EQ(updater.canUpdate(), c.canUpdate) << c.what;
    updater.start();
    EXPECT_EQ(updater.started(), c.canUpdate) << c.what;
  }
  EXPECT_EQ(LinkUpdater::version(), "0.1.0");
}

TEST(LinkUpdater, ListenersHearOnlyWhenWhetherAnUpdateWaitsChanges) {
  LinkUpdater updater({"feed", "key"});
  int changes = 0;
  const auto heard = updater.listen([&] { ++changes; });
  updater.checkEnded(false);
  EXPECT_EQ(changes, 0);
  updater.checkEnded(true);
  updater.checkEnded(true);
  EXPECT_TRUE(updater.updateFound());
  EXPECT_EQ(changes, 1);
  updater.checkEnded(false);
  EXPECT_FALSE(updater.updateFound());
  EXPECT_EQ(changes, 2);
}

TEST(LinkUpdater, TheNoUpdateAlertsButtonFollowsTheReason) {
  using Button = LinkUpdater::Button;
  const LinkUpdater::Links all{"https://x.invalid/full", "https://x.invalid/notes", "https://x.invalid/info"};
  const LinkUpdater::Links notesOnly{std::nullopt, "https://x.invalid/notes", std::nullopt};
  struct Case {
    int reason;
    LinkUpdater::Links links;
    std::optional<Button> button;
  };
  const Case cases[] = {
      {1, all, Button{"Version History", "https://x.invalid/full"}},
      {2, notesOnly, Button{"Version History", "https://x.invalid/notes"}},
      {1, {}, std::nullopt},
      {3, all, Button{"Learn More…", "https://x.invalid/info"}},
      {4, notesOnly, std::nullopt},
      {0, all, std::nullopt},
      {5, all, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkUpdater::noUpdateButton(c.reason, c.links), c.button) << c.reason;
}

TEST(LinkUpdater, TheInstalledTextNamesTheVersionWhenItCanBeRead) {
  EXPECT_EQ(LinkUpdater::installedText("Tavrin Veru", "1.2"), "Tavrin Veru is now updated to version 1.2!");
  EXPECT_EQ(LinkUpdater::installedText("Tavrin Veru", std::nullopt), "Tavrin Veru is now updated!");
}

}  // namespace link_updater_test
}  // namespace qel::app
