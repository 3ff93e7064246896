#pragma once

#include <mutex>

#include "platform/environment.h"

namespace platform::linux {

// The real backends of this operating system.
class Environment : public platform::Environment {
 public:
  // `display` names the X display the backends use; empty means $DISPLAY.
  explicit Environment(Paths paths = Paths::fromProcess(), std::string display = {})
      : paths_(std::move(paths)), display_(std::move(display)) {}
  std::string name() const override { return "linux"; }
  const Paths& paths() const override { return paths_; }

  // XTest on the X display when one is reachable; otherwise events go nowhere.
  std::shared_ptr<platform::EventPoster> eventPoster() override;
  std::shared_ptr<platform::KeyboardHardware> keyboardHardware() override;
  std::shared_ptr<platform::InputSources> inputSources() override;

 private:
  Paths paths_;
  std::string display_;
  std::mutex mutex_;
  std::shared_ptr<platform::EventPoster> eventPoster_;
  std::shared_ptr<platform::KeyboardHardware> keyboardHardware_;
  std::shared_ptr<platform::InputSources> inputSources_;
};

}  // namespace platform::linux
