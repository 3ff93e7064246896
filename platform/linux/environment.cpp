#include "platform/linux/environment.h"

#include <cstdlib>

#include "core/log.h"
#include "platform/linux/input_sources.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/xtest_event_poster.h"

namespace platform::linux {

std::shared_ptr<platform::EventPoster> Environment::eventPoster() {
  std::lock_guard lock(mutex_);
  if (!eventPoster_) {
    const char* fromEnvironment = std::getenv("DISPLAY");
    bool reachable = !display_.empty() || (fromEnvironment && *fromEnvironment);
    if (reachable) eventPoster_ = XTestEventPoster::open(display_);
    if (!eventPoster_) {
      tavrin::Log::info("input: no X display; input from the device is not posted");
      eventPoster_ = std::make_shared<DiscardingEventPoster>();
    }
  }
  return eventPoster_;
}

std::shared_ptr<platform::KeyboardHardware> Environment::keyboardHardware() {
  std::lock_guard lock(mutex_);
  if (!keyboardHardware_) keyboardHardware_ = std::make_shared<KeyboardHardware>();
  return keyboardHardware_;
}

std::shared_ptr<platform::InputSources> Environment::inputSources() {
  std::lock_guard lock(mutex_);
  if (!inputSources_) inputSources_ = std::make_shared<InputSources>();
  return inputSources_;
}

}  // namespace platform::linux
