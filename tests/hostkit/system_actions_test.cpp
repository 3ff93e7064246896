#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/client_message.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/input/input_injector.h"
#include "hostkit/input/system_actions.h"
#include "platform/fake/environment.h"

namespace qel {
namespace system_actions_test {

using platform::EventKind;
using platform::InputEvent;
using tavrin::SystemAction;
using Words = std::vector<std::string>;

// The actions with every layer a stand-in; the lock commands run on a
// manual worker queue.
class SystemActionsTest : public ::testing::Test {
 protected:
  SystemActions actions() {
    return SystemActions({env.eventPoster(), env.fakeSpaces, env.fakeWorkspace, env.fakeLocker, worker, nullptr});
  }
  void perform(SystemAction action) {
    actions().perform(action, switcher);
    timeline->runDue();
  }

  std::shared_ptr<tavrin::ManualTimeline> timeline = tavrin::ManualTimeline::make();
  std::shared_ptr<tavrin::ManualQueue> worker = tavrin::ManualQueue::make("tavrin.worker", timeline);
  platform::fake::Environment env;
  SpaceSwitcher switcher{env.fakeSpaces, std::make_shared<tavrin::ManualClock>(timeline)};
  tavrin::LogCapture log;
};

TEST_F(SystemActionsTest, OffersWhatTheLayersCanDo) {
  struct Case {
    const char* name;
    bool spaces;
    bool workspace;
    bool showDesktop;
    bool lockCommands;
    Words offered;
  };
  const std::vector<Case> cases = {
      {"everything", true, true, true, true, {"spaceLeft", "spaceRight", "back", "forward", "showDesktop", "lock"}},
      {"no virtual desktops", false, true, true, true, {"back", "forward", "showDesktop", "lock"}},
      {"no show desktop", true, true, false, true, {"spaceLeft", "spaceRight", "back", "forward", "lock"}},
      {"no lock command", true, true, true, false, {"spaceLeft", "spaceRight", "back", "forward", "showDesktop"}},
      {"no display at all", false, false, false, false, {}},
  };
  for (const auto& c : cases) {
    platform::fake::Environment fresh;
    fresh.fakeSpaces->setSupported(c.spaces);
    fresh.fakeWorkspace->setCanShowDesktop(c.showDesktop);
    if (!c.lockCommands) fresh.fakeLocker->answer(std::nullopt, std::nullopt);
    std::shared_ptr<platform::Workspace> workspace = fresh.fakeWorkspace;
    if (!c.workspace) workspace = nullptr;
    SystemActions subject({fresh.eventPoster(), fresh.fakeSpaces, workspace, fresh.fakeLocker, nullptr, nullptr});
    EXPECT_EQ(subject.supportedActions(), c.offered) << c.name;
  }
  // Asked afresh: a window manager that starts later is offered at once.
  env.fakeSpaces->setSupported(false);
  auto subject = actions();
  EXPECT_EQ(subject.supportedActions().front(), "back");
  env.fakeSpaces->setSupported(true);
  EXPECT_EQ(subject.supportedActions().front(), "spaceLeft");
}

TEST_F(SystemActionsTest, BackAndForwardReachOnlyBrowsersAndFileManagers) {
  struct Case {
    std::optional<std::string> front;
    SystemAction action;
    std::optional<uint16_t> arrow;  // none: nothing posted
  };
  const std::vector<Case> cases = {
      {"firefox", SystemAction::back, 123},           {"Firefox-esr", SystemAction::forward, 124},
      {"Google-chrome", SystemAction::back, 123},     {"org.gnome.Nautilus", SystemAction::back, 123},
      {"Thunar", SystemAction::forward, 124},         {"xterm", SystemAction::back, std::nullopt},
      {"firefoxx", SystemAction::back, std::nullopt}, {std::nullopt, SystemAction::forward, std::nullopt},
  };
  for (const auto& c : cases) {
    env.fakeWorkspace->setFrontApplication(c.front);
    env.events()->take();
    log.clear();
    perform(c.action);
    const auto posted = env.events()->take();
    const std::string name = c.front.value_or("none");
    if (!c.arrow) {
      EXPECT_TRUE(posted.empty()) << name;
      EXPECT_EQ(log.lines(), Words{"back/forward ignored: front app is " + name});
      continue;
    }
    // Alt goes down around the arrow's press and release.
    ASSERT_EQ(posted.size(), 4u) << name;
    const std::vector<std::tuple<EventKind, uint16_t, uint64_t>> expected = {
        {EventKind::flagsChanged, 58, platform::flag::option | platform::flag::leftOption},
        {EventKind::keyDown, *c.arrow, platform::flag::option},
        {EventKind::keyUp, *c.arrow, platform::flag::option},
        {EventKind::flagsChanged, 58, 0},
    };
    for (size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(std::make_tuple(posted[i].kind, posted[i].keyCode, posted[i].flags), expected[i]) << name << " " << i;
    }
    EXPECT_TRUE(log.lines().empty()) << name;
  }
}

TEST_F(SystemActionsTest, WhatIsNotOfferedIsLoggedAndDoesNothing) {
  struct Case {
    SystemAction action;
    std::string line;
  };
  env.fakeSpaces->setSupported(false);
  env.fakeWorkspace->setCanShowDesktop(false);
  env.fakeLocker->answer(std::nullopt, std::nullopt);
  const std::vector<Case> cases = {
      {SystemAction::missionControl, "the window overview did not open: not available on this computer"},
      {SystemAction::apps, "no apps overview on this computer"},
      {SystemAction::spaceRight, "space switching needs a window manager with virtual desktops"},
      {SystemAction::showDesktop, "Show Desktop has no shortcut on this computer"},
      {SystemAction::lock, "lock ignored: neither loginctl nor xdg-screensaver is installed"},
  };
  for (const auto& c : cases) {
    log.clear();
    perform(c.action);
    EXPECT_EQ(log.lines(), Words{c.line});
  }
  EXPECT_EQ(env.events()->count(), 0u);
  EXPECT_TRUE(env.fakeSpaces->switches().empty());
  EXPECT_FALSE(env.fakeWorkspace->showingDesktop());
  EXPECT_TRUE(env.fakeLocker->calls().empty());
}

TEST_F(SystemActionsTest, ShowDesktopToggles) {
  perform(SystemAction::showDesktop);
  EXPECT_TRUE(env.fakeWorkspace->showingDesktop());
  perform(SystemAction::showDesktop);
  EXPECT_FALSE(env.fakeWorkspace->showingDesktop());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SystemActionsTest, LockFallsBackWhenTheImmediateLockFails) {
  struct Case {
    const char* name;
    std::optional<int> immediate;
    std::optional<int> fallback;
    Words calls;
    Words lines;
  };
  const std::vector<Case> cases = {
      {"locked at once", 0, 0, {"immediate"}, {}},
      {"refused", 1, 0, {"immediate", "fallback"}, {"lock screen call answered 1; trying xdg-screensaver"}},
      {"no loginctl", std::nullopt, 0, {"immediate", "fallback"}, {}},
      {"both fail",
       1,
       3,
       {"immediate", "fallback"},
       {"lock screen call answered 1; trying xdg-screensaver", "screen lock failed: xdg-screensaver answered 3"}},
      {"only a failing loginctl",
       4,
       std::nullopt,
       {"immediate", "fallback"},
       {"lock screen call answered 4; trying xdg-screensaver", "screen lock failed: no xdg-screensaver"}},
  };
  for (const auto& c : cases) {
    platform::fake::Environment fresh;
    fresh.fakeLocker->answer(c.immediate, c.fallback);
    SystemActions subject({fresh.eventPoster(), nullptr, nullptr, fresh.fakeLocker, worker, nullptr});
    log.clear();
    subject.perform(SystemAction::lock, switcher);
    // The commands wait on the worker queue, never on the input queue.
    EXPECT_TRUE(fresh.fakeLocker->calls().empty()) << c.name;
    timeline->runDue();
    EXPECT_EQ(fresh.fakeLocker->calls(), c.calls) << c.name;
    EXPECT_EQ(log.lines(), c.lines) << c.name;
    EXPECT_EQ(fresh.events()->count(), 0u) << c.name;
  }
}

// A device that asks to lock without pause starts one lock at a time, and
// about one a second: 1,000 asks a second for 10 s are ten lock commands.
TEST_F(SystemActionsTest, LockAsksAreOneAtATimeAndAboutOneASecond) {
  env.fakeLocker->answer(0, 0);
  // The worker on a timeline of its own: a lock runs only when the test lets it.
  auto slowWorker = tavrin::ManualQueue::make("tavrin.worker", tavrin::ManualTimeline::make());
  SystemActions subject({env.eventPoster(), nullptr, nullptr, env.fakeLocker, slowWorker,
                         std::make_shared<tavrin::ManualClock>(timeline)});
  const auto locks = [&] { return env.fakeLocker->calls().size(); };

  // While a lock runs, every ask is dropped, however late it comes.
  for (int i = 0; i < 1000; ++i) subject.perform(SystemAction::lock, switcher);
  timeline->advance(5);
  for (int i = 0; i < 1000; ++i) subject.perform(SystemAction::lock, switcher);
  slowWorker->runDue();
  EXPECT_EQ(locks(), 1u);
  slowWorker->runDue();
  EXPECT_EQ(locks(), 1u) << "nothing was waiting behind it";

  // Once it ended, the next ask locks again.
  subject.perform(SystemAction::lock, switcher);
  slowWorker->runDue();
  EXPECT_EQ(locks(), 2u);

  // A lock that ends at once: asks within a second of its start are dropped.
  for (int ms = 1; ms <= 10000; ++ms) {
    timeline->advance(0.001);
    subject.perform(SystemAction::lock, switcher);
    slowWorker->runDue();
  }
  // Ten more, give or take the millisecond each start lands late.
  EXPECT_GE(locks(), 11u);
  EXPECT_LE(locks(), 12u);
  EXPECT_TRUE(log.lines().empty());
}

// The injector hands each system message to the host's hook with its own
// desktop switcher, whose prediction lives as long as the injector.
TEST_F(SystemActionsTest, TheInjectorsSwitcherKeepsItsPrediction) {
  auto input = tavrin::ManualQueue::make("tavrin.input", timeline);
  auto subject = std::make_shared<SystemActions>(
      SystemActions::Services{env.eventPoster(), env.fakeSpaces, env.fakeWorkspace, env.fakeLocker, worker, nullptr});
  auto injector = InputInjector::make({
      .queue = input,
      .main = input,
      .clock = std::make_shared<tavrin::ManualClock>(timeline),
      .poster = env.eventPoster(),
      .keyboards = env.keyboardHardware(),
      .inputSources = env.inputSources(),
      .shownBounds =
          [] {
            return tavrin::Rect{0, 0, 100, 100};
          },
      .systemAction = [subject](SystemAction action, SpaceSwitcher& spaces) { subject->perform(action, spaces); },
      .spaces = env.fakeSpaces,
  });
  for (int i = 0; i < 2; ++i) injector->handle(tavrin::ClientMessage::System{SystemAction::spaceRight});
  timeline->runDue();
  EXPECT_EQ(env.fakeSpaces->switches(), (std::vector<uint32_t>{1, 2}));
}

}  // namespace system_actions_test
}  // namespace qel
