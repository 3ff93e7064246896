#pragma once

#include "platform/environment.h"
#include "platform/fake/event_poster.h"
#include "platform/fake/input_sources.h"
#include "platform/fake/keyboard_hardware.h"

namespace platform::fake {

// Stand-ins for every operating-system service: in memory, deterministic and
// scriptable by tests.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::under("/nonexistent/tavrin-fake")) : paths_(std::move(paths)) {}
  std::string name() const override { return "fake"; }
  const Paths& paths() const override { return paths_; }

  std::shared_ptr<platform::EventPoster> eventPoster() override { return events_; }
  std::shared_ptr<platform::KeyboardHardware> keyboardHardware() override { return keyboards_; }
  std::shared_ptr<platform::InputSources> inputSources() override { return sources_; }

  // The same services with their scripting side.
  const std::shared_ptr<EventPoster>& events() const { return events_; }
  const std::shared_ptr<KeyboardHardware>& keyboards() const { return keyboards_; }
  const std::shared_ptr<InputSources>& sources() const { return sources_; }

 private:
  Paths paths_;
  std::shared_ptr<EventPoster> events_ = std::make_shared<EventPoster>();
  std::shared_ptr<KeyboardHardware> keyboards_ = std::make_shared<KeyboardHardware>();
  std::shared_ptr<InputSources> sources_ = std::make_shared<InputSources>();
};

}  // namespace platform::fake
