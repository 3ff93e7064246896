#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux/input_method_state.h"

namespace platform::linux {

// One input method framework running in the user's session, reached over
// D-Bus: what it has selected, and selecting another engine.
class InputMethod {
 public:
  virtual ~InputMethod() = default;
  // What is selected, as last heard from the framework. Any thread.
  virtual InputMethodState state() = 0;
  // What is selected now, as the framework answers within the bus's short
  // time-out rather than as last heard (a change may still be on its way to
  // this process); none when it does not answer. Any thread.
  virtual std::optional<InputMethodState> stateNow() = 0;
  // The engine that types keys as they come (the framework's direct input);
  // none when it has none. Any thread.
  virtual std::optional<InputMethodState> directState() = 0;
  // Selects `engine`, waiting for the framework's answer at most the bus's
  // short time-out; at once false while the framework is silent. A
  // framework that still answers but takes longer to start the engine is
  // given a deadline of its own: true, and `switching` until it is done.
  // Any thread.
  virtual bool select(const std::string& engine) = 0;
  // Whether a selection the framework took is still being carried out (the
  // engine's program starting): keys typed meanwhile would reach the engine
  // before it. Any thread.
  virtual bool switching() { return false; }
  // Asks for `engine` without waiting for an answer, even of a silent
  // daemon: one that is stopped carries it out once it resumes, after the
  // calls it holds, whether or not this process still runs. Any thread.
  virtual void selectWhenBack(const std::string& engine) = 0;
  // Whether the daemon left a call unanswered and has not answered since.
  virtual bool silent() = 0;
  // Calls `then` once the daemon has answered a call sent now, on any
  // thread: it reads its bus connection in order, so it has handled what
  // reached it there before (the keys a program hands on through its bus
  // front end). Never, when it does not answer or goes first; called at
  // once by a framework that takes no keys over the bus. Any thread.
  virtual void afterWhatItHolds(std::function<void()> then) { then(); }
  // How many times the engine in use has shown a change of its mode (kana,
  // Latin ...) since the start; 0 for a framework whose mode keys set the
  // mode outright. Any thread.
  virtual uint64_t modeChangesShown() { return 0; }
  // What the framework makes known, each on the thread it was heard on.
  struct Listener {
    // After each change, and when a silent daemon answers again.
    std::function<void()> changed;
    // Once, when the daemon goes.
    std::function<void()> gone;
    // When a call first goes unanswered.
    std::function<void()> silent;
  };
  virtual void start(Listener listener) = 0;
};

}  // namespace platform::linux
