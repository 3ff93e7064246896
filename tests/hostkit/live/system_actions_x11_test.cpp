#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/input/system_actions.h"
#include "platform/linux/command_screen_locker.h"
#include "platform/linux/ewmh_spaces.h"
#include "platform/linux/ewmh_workspace.h"
#include "platform/linux/posix_child_process.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/support/lock_scripts.h"
#include "tests/support/openbox.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace system_actions_x11_test {

using tavrin::SystemAction;
using tavrin::test::XInputRecord;
using tavrin::test::XInputRecorder;
using Words = std::vector<std::string>;

// The actions with the real backends on a private Xvfb, with openbox as the
// window manager where a test starts it, and lock scripts of the test's own.
class SystemActionsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(800, 600, &error);
    ASSERT_TRUE(xvfb) << error;
    root = tavrin::test::XRoot::open(xvfb->display());
    ASSERT_TRUE(root);
    poster = platform::linux::XTestEventPoster::open(xvfb->display());
    ASSERT_TRUE(poster);
    auto ewmh = platform::linux::Ewmh::open(xvfb->display());
    ASSERT_TRUE(ewmh);
    spaces = std::make_shared<platform::linux::EwmhSpaces>(ewmh);
    platform::linux::CommandScreenLocker::Programs programs{scripts.write("loginctl"), scripts.write("xdg-screensaver"),
                                                            5};
    auto locker = std::make_shared<platform::linux::CommandScreenLocker>(
        std::make_shared<platform::linux::PosixChildProcess>(std::make_shared<tavrin::SystemClock>()), programs);
    actions = std::make_unique<SystemActions>(SystemActions::Services{
        poster, spaces, std::make_shared<platform::linux::EwmhWorkspace>(ewmh), locker, nullptr, nullptr});
  }
  void TearDown() override {
    // Every connection and the window manager go before their display.
    actions.reset();
    switcher = SpaceSwitcher(nullptr, nullptr);
    spaces.reset();
    poster.reset();
    root.reset();
    openbox.reset();
    xvfb.reset();
  }
  void startOpenbox() {
    std::string error;
    // A window manager that starts on a busy machine sometimes never takes
    // its first window in; a second one started afresh does.
    for (int attempt = 0; attempt < 3 && !openbox; ++attempt)
      openbox = tavrin::test::Openbox::start(xvfb->display(), 4, &error);
    ASSERT_TRUE(openbox) << error;
  }
  void perform(SystemAction action) { actions->perform(action, switcher); }
  std::unique_ptr<XInputRecorder> activeWindow(const std::string& windowClass) {
    std::string error;
    auto window = XInputRecorder::openManaged(xvfb->display(), windowClass, &error);
    EXPECT_TRUE(window) << error;
    if (window) {
      EXPECT_TRUE(root->waitFor("_NET_ACTIVE_WINDOW", uint32_t(window->window())));
    }
    return window;
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  tavrin::test::LockScripts scripts;
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::XRoot> root;
  std::shared_ptr<platform::linux::XTestEventPoster> poster;
  std::shared_ptr<platform::linux::EwmhSpaces> spaces;
  std::unique_ptr<SystemActions> actions;
  SpaceSwitcher switcher{nullptr, nullptr};
  tavrin::LogCapture log;
};

TEST_F(SystemActionsX11Test, DesktopsMoveRightAndBackUnderAWindowManager) {
  startOpenbox();
  switcher = SpaceSwitcher(spaces, std::make_shared<tavrin::ManualClock>(timeline));
  ASSERT_EQ(root->item("_NET_CURRENT_DESKTOP"), 0u);
  perform(SystemAction::spaceRight);
  EXPECT_TRUE(root->waitFor("_NET_CURRENT_DESKTOP", 1));
  // Past the prediction: the window manager's own reading counts.
  timeline->advance(2);
  perform(SystemAction::spaceLeft);
  EXPECT_TRUE(root->waitFor("_NET_CURRENT_DESKTOP", 0));
  EXPECT_EQ(log.lines(), (Words{"space right: from desktop 1 of 4", "space left: from desktop 2 of 4"}));
}

TEST_F(SystemActionsX11Test, ShowDesktopFlipsUnderAWindowManager) {
  startOpenbox();
  ASSERT_EQ(root->item("_NET_SHOWING_DESKTOP").value_or(0), 0u);
  perform(SystemAction::showDesktop);
  EXPECT_TRUE(root->waitFor("_NET_SHOWING_DESKTOP", 1));
  perform(SystemAction::showDesktop);
  EXPECT_TRUE(root->waitFor("_NET_SHOWING_DESKTOP", 0));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SystemActionsX11Test, WhatIsOfferedFollowsTheWindowManager) {
  EXPECT_FALSE(spaces->supported());
  EXPECT_EQ(actions->supportedActions(), (Words{"back", "forward", "lock"}));
  switcher = SpaceSwitcher(spaces, std::make_shared<tavrin::ManualClock>(timeline));
  perform(SystemAction::spaceRight);
  EXPECT_EQ(log.lines(), Words{"space switching needs a window manager with virtual desktops"});

  startOpenbox();
  EXPECT_EQ(actions->supportedActions(), (Words{"spaceLeft", "spaceRight", "back", "forward", "showDesktop", "lock"}));
}

// Alt+Left reaches the browser in front: its arrow press and release with
// Mod1 held, around them only the Alt key itself.
TEST_F(SystemActionsX11Test, BackReachesTheBrowserInFront) {
  startOpenbox();
  auto browser = activeWindow("firefox");
  ASSERT_TRUE(browser);
  perform(SystemAction::back);
  auto isAlt = [](const XInputRecord& r) { return r.keysym == XK_Alt_L || r.keysym == XK_Meta_L; };
  ASSERT_TRUE(browser->waitFor([&](const auto& records) {
    return !records.empty() && records.back().type == XInputRecord::Type::keyRelease && isAlt(records.back());
  }));
  browser->drain();
  std::vector<XInputRecord> arrows;
  for (const auto& r : browser->records()) {
    ASSERT_TRUE(r.type == XInputRecord::Type::keyPress || r.type == XInputRecord::Type::keyRelease);
    if (!isAlt(r)) arrows.push_back(r);
  }
  ASSERT_EQ(arrows.size(), 2u);
  EXPECT_EQ(arrows[0].type, XInputRecord::Type::keyPress);
  EXPECT_EQ(arrows[1].type, XInputRecord::Type::keyRelease);
  for (const auto& r : arrows) {
    EXPECT_EQ(r.keysym, uint32_t(XK_Left));
    EXPECT_EQ(r.state & ~XInputRecorder::lockMask, XInputRecorder::mod1Mask);
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SystemActionsX11Test, BackIgnoresOtherApplicationsAndAnEmptyDesktop) {
  startOpenbox();
  perform(SystemAction::back);
  EXPECT_EQ(log.lines(), Words{"back/forward ignored: front app is none"});
  log.clear();
  auto terminal = activeWindow("xterm");
  ASSERT_TRUE(terminal);
  perform(SystemAction::forward);
  EXPECT_EQ(log.lines(), Words{"back/forward ignored: front app is xterm"});
  terminal->drain();
  EXPECT_TRUE(terminal->records().empty());
}

// Without a window manager, the top-level window holding the focus is the
// one in front.
TEST_F(SystemActionsX11Test, WithoutAWindowManagerTheFocusedWindowIsInFront) {
  std::string error;
  auto browser = XInputRecorder::openManaged(xvfb->display(), "Chromium", &error);
  ASSERT_TRUE(browser) << error;
  perform(SystemAction::forward);
  ASSERT_TRUE(browser->waitFor([](const auto& records) {
    for (const auto& r : records) {
      if (r.type == XInputRecord::Type::keyRelease && r.keysym == XK_Right) return true;
    }
    return false;
  }));
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace system_actions_x11_test
}  // namespace qel
