#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/queue.h"
#include "platform/input_sources.h"

namespace qel {

// Whether the keyboard input source types Japanese, so that the device can
// show the host's input mode.
class InputSource {
 public:
  // Japanese when the identifier names the Japanese input method, or when
  // the first language is Japanese, unless it is the method's Roman mode.
  static bool isJapanese(const std::optional<platform::InputSourceInfo>& source);
  // The same for the source the user chose (not the one the host selected
  // for the length of a device's text). Main thread.
  static bool isJapanese(platform::InputSources& sources);
  // Calls `callback` with isJapanese() on `main` after the selected source
  // changes: once for changes that come while one call waits to run. The
  // registration lasts as long as `sources`.
  static void watch(const std::shared_ptr<platform::InputSources>& sources, tavrin::QueuePtr main,
                    std::function<void(bool)> callback);
};

}  // namespace qel
