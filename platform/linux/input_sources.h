#pragma once

#include "platform/input_sources.h"

namespace platform::linux {

// Text is typed by key symbol under X11, never through an input method, so
// there is one source: ASCII-capable and not Japanese. It never changes.
class InputSources final : public platform::InputSources {
 public:
  static constexpr const char* identifier = "org.x.keyboard.keysym";
  std::optional<InputSourceInfo> current() override { return source(); }
  std::optional<InputSourceInfo> currentASCIICapable() override { return source(); }
  int select(const std::string& id) override { return id == identifier ? 0 : -1; }
  void watch(std::function<void()>) override {}

 private:
  static InputSourceInfo source() { return {identifier, {"en"}, true}; }
};

}  // namespace platform::linux
