#include "hostkit/input/space_switcher.h"

#include <string>

#include "core/log.h"

namespace qel {

using tavrin::Log;

void SpaceSwitcher::move(bool toRight) {
  if (!spaces_ || !spaces_->supported()) {
    Log::info("space switching needs a window manager with virtual desktops");
    return;
  }
  const auto info = spaces_->info();
  if (!info) {
    Log::info("could not read the Spaces list");
    return;
  }
  const std::string word = toRight ? "right" : "left";
  const std::string position = std::to_string(info->index + 1) + " of " + std::to_string(info->count);
  if (!navigator_.approve(toRight, info->index, info->count, clock_->uptime())) {
    Log::info("space " + word + " skipped: desktop " + position);
    return;
  }
  Log::info("space " + word + ": from desktop " + position);
  // The prediction stands even when the request cannot be sent.
  if (!spaces_->switchTo(static_cast<uint32_t>(*navigator_.predicted))) {
    Log::info("space switch could not be posted");
  }
}

}  // namespace qel
