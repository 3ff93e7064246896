#include "platform/fake/display_services.h"

#include <algorithm>

namespace platform::fake {

void DisplayServices::add(Display display) {
  std::lock_guard lock(mutex_);
  auto same = std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == display.id; });
  if (same != displays_.end()) {
    *same = display;
  } else {
    displays_.push_back(display);
  }
  if (main_ == 0) main_ = display.id;
}

void DisplayServices::remove(DisplayID id) {
  std::lock_guard lock(mutex_);
  std::erase_if(displays_, [&](const Display& d) { return d.id == id; });
}

void DisplayServices::setMain(DisplayID id) {
  std::lock_guard lock(mutex_);
  main_ = id;
}

void DisplayServices::setMirrors(DisplayID id, DisplayID source) {
  std::lock_guard lock(mutex_);
  for (auto& d : displays_) {
    if (d.id == id) d.mirrors = source;
  }
}

void DisplayServices::setListFails(bool fails) {
  std::lock_guard lock(mutex_);
  listFails_ = fails;
}

const DisplayServices::Display* DisplayServices::find(DisplayID id) const {
  auto found = std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == id; });
  return found == displays_.end() ? nullptr : &*found;
}

std::optional<std::vector<DisplayID>> DisplayServices::onlineDisplays() {
  std::lock_guard lock(mutex_);
  if (listFails_) return std::nullopt;
  std::vector<DisplayID> ids;
  for (const auto& d : displays_) ids.push_back(d.id);
  return ids;
}

DisplayID DisplayServices::mainDisplay() {
  std::lock_guard lock(mutex_);
  return main_;
}

tavrin::Rect DisplayServices::bounds(DisplayID id) {
  std::lock_guard lock(mutex_);
  const Display* d = find(id);
  return d ? d->bounds : tavrin::Rect{};
}

DisplayID DisplayServices::mirrorSource(DisplayID id) {
  std::lock_guard lock(mutex_);
  const Display* d = find(id);
  return d ? d->mirrors : 0;
}

bool DisplayServices::isBuiltIn(DisplayID id) {
  std::lock_guard lock(mutex_);
  const Display* d = find(id);
  return d && d->builtIn;
}

}  // namespace platform::fake
