#include "hostkit/session/display_selection.h"

#include <algorithm>

namespace qel {

using tavrin::DisplayInfo;
using tavrin::Rect;

DisplaySelection::DisplaySelection(std::shared_ptr<platform::DisplayServices> services)
    : services_(std::move(services)) {}

void DisplaySelection::select(DisplayID id) {
  std::lock_guard lock(mutex_);
  requested_ = id;
}

DisplaySelection::DisplayID DisplaySelection::requestedID() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void DisplaySelection::setFit(DisplayID virtualID, DisplayID standsFor) {
  std::lock_guard lock(mutex_);
  fit_ = Fit{virtualID, standsFor};
}

void DisplaySelection::clearFit() {
  std::lock_guard lock(mutex_);
  fit_.reset();
}

std::optional<DisplaySelection::DisplayID> DisplaySelection::fitVirtualID() const {
  std::lock_guard lock(mutex_);
  if (!fit_) return std::nullopt;
  return fit_->virtualID;
}

DisplaySelection::Snapshot DisplaySelection::snapshot() const {
  std::lock_guard lock(mutex_);
  return Snapshot{requested_, fit_};
}

bool DisplaySelection::World::isOnline(DisplayID id) const {
  return std::find(online.begin(), online.end(), id) != online.end();
}

DisplaySelection::World DisplaySelection::world() {
  World w;
  w.online = onlineIDs();
  w.main = services_->mainDisplay();
  return w;
}

std::vector<DisplaySelection::DisplayID> DisplaySelection::onlineIDs() {
  auto ids = services_->onlineDisplays();
  return ids ? std::move(*ids) : std::vector<DisplayID>{};
}

bool DisplaySelection::fitActive(const Snapshot& s, const World& w) const {
  return s.fit && w.isOnline(s.fit->virtualID);
}

DisplaySelection::DisplayID DisplaySelection::current(const Snapshot& s, const World& w) const {
  // `all` is never a display of its own: it falls back like 0.
  const bool requestedOnline = s.requested != 0 && s.requested != all && w.isOnline(s.requested);
  if (fitActive(s, w)) {
    const DisplayID virtualID = s.fit->virtualID;
    const DisplayID standsFor = s.fit->standsFor;
    DisplayID target = w.main;
    if (requestedOnline) {
      target = s.requested;
    } else if (w.main == virtualID) {
      target = standsFor != 0 ? standsFor : virtualID;
    }
    // Asking for the display the virtual one stands for captures the virtual one.
    if (standsFor == 0 || target == standsFor) return virtualID;
    return target;
  }
  return requestedOnline ? s.requested : w.main;
}

DisplaySelection::DisplayID DisplaySelection::current() {
  const auto s = snapshot();
  return current(s, world());
}

DisplaySelection::DisplayID DisplaySelection::realCurrent() {
  const auto s = snapshot();
  const auto w = world();
  if (s.requested != 0 && s.requested != all && !(s.fit && s.requested == s.fit->virtualID) &&
      w.isOnline(s.requested)) {
    return s.requested;
  }
  if (!s.fit) return w.main;
  // The recorded fit counts here whether or not its virtual display is online.
  const DisplayID result = w.main == s.fit->virtualID ? s.fit->standsFor : w.main;
  return result == s.fit->virtualID ? 0 : result;
}

bool DisplaySelection::showsAll(const Snapshot& s, const std::vector<DisplayInfo>& shown) const {
  return s.requested == all && shown.size() > 1;
}

DisplaySelection::DisplayID DisplaySelection::shownID() {
  const auto s = snapshot();
  const auto w = world();
  if (s.requested == all && showsAll(s, listed(s, w))) return all;
  const DisplayID c = current(s, w);
  // The device sees the physical display's id in place of the virtual one.
  if (s.fit && c == s.fit->virtualID && s.fit->standsFor != 0) return s.fit->standsFor;
  return c;
}

bool DisplaySelection::showsAll() {
  const auto s = snapshot();
  if (s.requested != all) return false;
  return showsAll(s, listed(s, world()));
}

Rect DisplaySelection::bounds() {
  const auto s = snapshot();
  const auto w = world();
  if (s.requested == all) {
    const auto shown = listed(s, w);
    if (showsAll(s, shown)) {
      Rect united = services_->bounds(shown.front().id);
      for (size_t i = 1; i < shown.size(); ++i) united = united.united(services_->bounds(shown[i].id));
      return united;
    }
  }
  return services_->bounds(current(s, w));
}

std::vector<DisplayInfo> DisplaySelection::listed(const Snapshot& s, const World& w) {
  const bool active = fitActive(s, w);
  const DisplayID virtualID = s.fit ? s.fit->virtualID : 0;
  const DisplayID standsFor = s.fit ? s.fit->standsFor : 0;
  DisplayID mainReference = w.main;
  if (active && w.main == virtualID) mainReference = standsFor != 0 ? standsFor : virtualID;

  struct Kept {
    DisplayID id;
    Rect own;
  };
  std::vector<Kept> kept;
  for (DisplayID id : w.online) {
    bool keep = false;
    if (!active) {
      keep = services_->mirrorSource(id) == 0;
    } else if (id == virtualID) {
      // The physical display takes the virtual one's place while it exists.
      keep = standsFor == 0 || !w.isOnline(standsFor);
    } else if (standsFor != 0 && id == standsFor) {
      keep = true;  // even though it mirrors the virtual display
    } else {
      keep = services_->mirrorSource(id) == 0;
    }
    if (keep) kept.push_back({id, services_->bounds(id)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.own.minX() != b.own.minX()) return a.own.minX() < b.own.minX();
    return a.own.minY() < b.own.minY();
  });

  std::vector<DisplayInfo> result;
  for (const auto& k : kept) {
    const Rect size = active && standsFor != 0 && k.id == standsFor ? services_->bounds(virtualID) : k.own;
    result.push_back(DisplayInfo{k.id, size.width, size.height, k.id == mainReference, services_->isBuiltIn(k.id)});
  }
  return result;
}

std::vector<DisplayInfo> DisplaySelection::listed() {
  const auto s = snapshot();
  return listed(s, world());
}

std::vector<DisplaySelection::DisplayID> DisplaySelection::listedIDs() {
  std::vector<DisplayID> ids;
  for (const auto& info : listed()) ids.push_back(info.id);
  return ids;
}

}  // namespace qel
