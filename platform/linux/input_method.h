#pragma once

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
  // The engine that types keys as they come (the framework's direct input);
  // none when it has none. Any thread.
  virtual std::optional<InputMethodState> directState() = 0;
  // Selects `engine`, waiting for the framework's answer. Main thread.
  virtual bool select(const std::string& engine) = 0;
  // Starts listening: `changed` runs after each change the framework makes
  // known, `gone` once when its daemon goes; both on the framework's thread.
  virtual void start(std::function<void()> changed, std::function<void()> gone) = 0;
};

}  // namespace platform::linux
