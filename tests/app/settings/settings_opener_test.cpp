// Opening the settings window: made once, placed once, the testing page by
// the Alt key, and its place kept; over a stand-in window.
#include "app/settings/settings_opener.h"

#include <gtest/gtest.h>

#include "core/manual_queue.h"
#include "hostkit/api/settings_catalogue.h"
#include "platform/fake/defaults.h"

namespace qel::app {
namespace settings_opener_test {

struct WindowStandIn final : SettingsWindow {
  std::vector<std::string>* calls;
  std::function<void()> closed;
  std::string place = "centre";
  WindowStandIn(std::vector<std::string>* calls, std::function<void()> closed)
      : calls(calls), closed(std::move(closed)) {}
  void present() override { calls->push_back("present"); }
  void centre() override {
    calls->push_back("centre");
    place = "centre";
  }
  std::string frame() const override { return place; }
  bool restoreFrame(const std::string& frame) override {
    calls->push_back("restore " + frame);
    if (frame.rfind("at ", 0) != 0) return false;
    place = frame;
    return true;
  }
};

struct OpenerRig {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::fake::Defaults> defaults;
  // How often the pages were read.
  int reads = 0;
  std::shared_ptr<LinkSettingsModel> model;
  std::vector<std::string> calls;
  WindowStandIn* window = nullptr;
  bool alt = false;
  std::shared_ptr<SettingsOpener> opener;

  // The pages, counting each reading.
  SettingsPageModels pagesCounting() {
    SettingsPageModels pages;
    PermissionsPage::Services permissions;
    permissions.main = main;
    permissions.screenAllowed = [this] {
      ++reads;
      return false;
    };
    pages.permissions = PermissionsPage::make(std::move(permissions));
    return pages;
  }

  explicit OpenerRig(std::shared_ptr<platform::fake::Defaults> kept = std::make_shared<platform::fake::Defaults>())
      : defaults(std::move(kept)), model(LinkSettingsModel::make(main, defaults, pagesCounting())) {
    reads = 0;
    opener = SettingsOpener::make({model, defaults,
                                   [this](std::function<void()> closed) {
                                     calls.push_back("make");
                                     auto made = std::make_unique<WindowStandIn>(&calls, std::move(closed));
                                     window = made.get();
                                     return made;
                                   },
                                   [this] { return alt; }});
  }
};

TEST(SettingsOpenerTest, MakesTheWindowOnceCentredOnceAndBringsItBackEachTime) {
  OpenerRig rig;
  rig.opener->open();
  rig.opener->open();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"make", "centre", "present", "present"}));
  EXPECT_EQ(rig.reads, 2);
}

TEST(SettingsOpenerTest, TheTestingPageIsListedWhileAltIsHeldAtTheOpening) {
  OpenerRig rig;
  rig.alt = true;
  rig.opener->open();
  EXPECT_TRUE(rig.model->showsTesting());
  rig.alt = false;
  rig.opener->open();
  EXPECT_FALSE(rig.model->showsTesting());
}

TEST(SettingsOpenerTest, TheWindowsPlaceIsKeptWhenItClosesAndComesBackNextRun) {
  OpenerRig rig;
  rig.opener->open();
  rig.window->place = "at 10 20";
  rig.window->closed();
  EXPECT_EQ(rig.defaults->string(settings::settingsWindowFrame.key), "at 10 20");

  OpenerRig next(rig.defaults);
  next.opener->open();
  EXPECT_EQ(next.calls, (std::vector<std::string>{"make", "restore at 10 20", "present"}));
  // A kept place that is no frame of the window's: centred instead.
  rig.defaults->set(settings::settingsWindowFrame.key, std::string("garbage"));
  OpenerRig third(rig.defaults);
  third.opener->open();
  EXPECT_EQ(third.calls, (std::vector<std::string>{"make", "restore garbage", "centre", "present"}));
}

}  // namespace settings_opener_test
}  // namespace qel::app
