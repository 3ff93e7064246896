#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/input_vocabulary.h"
#include "core/queue.h"
#include "hostkit/input/space_switcher.h"
#include "platform/event_poster.h"
#include "platform/screen_locker.h"
#include "platform/spaces.h"
#include "platform/workspace.h"

namespace qel {

// The device's desktop-wide buttons: the desktop to the left or right, back
// and forward in the front browser or file manager, showing the desktop and
// locking the screen. Only what this system can do is offered; an action
// that is not offered is logged and does nothing. The device's message
// picks one of a fixed set of actions: nothing it sends reaches a command
// line.
class SystemActions {
 public:
  struct Services {
    // Where the chords go: the injector's own poster.
    std::shared_ptr<platform::EventPoster> poster;
    // Each may be nothing (no display server).
    std::shared_ptr<platform::Spaces> spaces;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::ScreenLocker> locker;
    // The lock commands run there, so that input never waits for them;
    // nothing: on the caller's queue.
    tavrin::QueuePtr worker;
    // What the device's lock asks are spaced by; nothing: only one at a time.
    tavrin::ClockPtr clock;
  };

  // A lock ask while a lock runs, or within this many seconds of the last
  // one's start, is dropped: locking a locked screen again does nothing for
  // the user, and a device that asks without pause would otherwise start a
  // lock command for each ask.
  static constexpr double lockSpacing = 1;

  explicit SystemActions(Services services) : services_(std::move(services)) {}

  // Performs `action` on the injector's queue; `spaces` is the injector's
  // desktop switcher.
  void perform(tavrin::SystemAction action, SpaceSwitcher& spaces);
  // The words of the actions this system can perform now, in the order of
  // the actions; asked afresh at each call. Any thread.
  std::vector<std::string> supportedActions() const;

  // Whether back and forward go to an application of this window class (a
  // browser or a file manager), whatever its case.
  static bool navigates(std::string_view windowClass);

 private:
  void navigate(bool back);
  void showDesktop();
  void lockScreen();

  Services services_;
  // Shared with the lock on the worker, which may end after this object.
  struct LockPace {
    std::mutex mutex;
    bool running = false;
    std::optional<double> startedAt;
  };
  std::shared_ptr<LockPace> lockPace_ = std::make_shared<LockPace>();
};

}  // namespace qel
