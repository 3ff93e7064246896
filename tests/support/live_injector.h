#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/queue.h"
#include "core/rect.h"
#include "hostkit/input/input_injector.h"
#include "platform/linux/keyboard_hardware.h"

namespace tavrin::test {

// The injector as the host makes it for the tests' X display of 1024 by 768
// pixels: the display's keyboard, the system's clock, no system actions.
inline std::shared_ptr<qel::InputInjector> liveInjector(QueuePtr input, QueuePtr main,
                                                        std::shared_ptr<platform::EventPoster> poster,
                                                        const std::string& display,
                                                        std::shared_ptr<platform::InputSources> sources) {
  return qel::InputInjector::make({.queue = std::move(input),
                                   .main = std::move(main),
                                   .clock = std::make_shared<SystemClock>(),
                                   .poster = std::move(poster),
                                   .keyboards = std::make_shared<platform::linux::KeyboardHardware>(display),
                                   .inputSources = std::move(sources),
                                   .shownBounds =
                                       [] {
                                         return Rect{0, 0, 1024, 768};
                                       },
                                   .systemAction = {},
                                   .spaces = nullptr});
}

}  // namespace tavrin::test
