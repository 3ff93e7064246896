#include "platform/linux/x11_display_services.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

namespace platform::linux {

namespace {

struct Monitor {
  DisplayID id = 0;
  tavrin::Rect bounds;
  bool primary = false;
};

// Connector names of panels built into the machine.
bool isInternalConnector(std::string_view name) {
  for (std::string_view prefix : {"eDP", "LVDS", "DSI"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

struct X11DisplayServices::Impl {
  std::mutex mutex;  // one Xlib connection, used by one thread at a time
  ::Display* display = nullptr;
  ::Window root = 0;
  bool hasMonitors = false;                // RandR 1.5 or later
  std::map<DisplayID, std::string> names;  // atom names never change

  ~Impl() {
    if (display) XCloseDisplay(display);
  }

  // The active monitors now, in the server's order. Called with the mutex held.
  std::optional<std::vector<Monitor>> monitors() {
    if (!hasMonitors) {
      const int screen = DefaultScreen(display);
      return std::vector<Monitor>{
          {static_cast<DisplayID>(root),
           {0, 0, double(DisplayWidth(display, screen)), double(DisplayHeight(display, screen))},
           true}};
    }
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
    if (!info) return std::nullopt;
    std::vector<Monitor> result;
    for (int i = 0; i < count; ++i) {
      const auto& m = info[i];
      result.push_back({static_cast<DisplayID>(m.name),
                        {double(m.x), double(m.y), double(m.width), double(m.height)},
                        m.primary != 0});
    }
    XRRFreeMonitors(info);
    return result;
  }

  std::vector<Monitor> monitorsOrEmpty() { return monitors().value_or(std::vector<Monitor>{}); }

  const std::string& name(DisplayID id) {
    auto found = names.find(id);
    if (found != names.end()) return found->second;
    std::string text;
    if (hasMonitors) {
      if (char* atomName = XGetAtomName(display, static_cast<Atom>(id))) {
        text = atomName;
        XFree(atomName);
      }
    }
    return names.emplace(id, std::move(text)).first->second;
  }
};

std::unique_ptr<X11DisplayServices> X11DisplayServices::open(const std::string& displayName) {
  auto impl = std::make_unique<Impl>();
  impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!impl->display) return nullptr;
  impl->root = DefaultRootWindow(impl->display);
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (XRRQueryExtension(impl->display, &eventBase, &errorBase) && XRRQueryVersion(impl->display, &major, &minor)) {
    impl->hasMonitors = major > 1 || (major == 1 && minor >= 5);
  }
  return std::unique_ptr<X11DisplayServices>(new X11DisplayServices(std::move(impl)));
}

X11DisplayServices::X11DisplayServices(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11DisplayServices::~X11DisplayServices() = default;

std::optional<std::vector<DisplayID>> X11DisplayServices::onlineDisplays() {
  std::lock_guard lock(impl_->mutex);
  auto monitors = impl_->monitors();
  if (!monitors) return std::nullopt;
  std::vector<DisplayID> ids;
  for (const auto& m : *monitors) ids.push_back(m.id);
  return ids;
}

DisplayID X11DisplayServices::mainDisplay() {
  std::lock_guard lock(impl_->mutex);
  const auto monitors = impl_->monitorsOrEmpty();
  if (monitors.empty()) return 0;
  for (const auto& m : monitors) {
    if (m.primary) return m.id;
  }
  for (const auto& m : monitors) {
    if (m.bounds.x == 0 && m.bounds.y == 0) return m.id;
  }
  return monitors.front().id;
}

tavrin::Rect X11DisplayServices::bounds(DisplayID id) {
  std::lock_guard lock(impl_->mutex);
  for (const auto& m : impl_->monitorsOrEmpty()) {
    if (m.id == id) return m.bounds;
  }
  return {};
}

DisplayID X11DisplayServices::mirrorSource(DisplayID id) {
  std::lock_guard lock(impl_->mutex);
  const auto monitors = impl_->monitorsOrEmpty();
  auto self = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.id == id; });
  if (self == monitors.end()) return 0;
  // The clone group's source: its primary member, else its first.
  const Monitor* source = nullptr;
  for (const auto& m : monitors) {
    if (m.bounds != self->bounds) continue;
    if (!source || (m.primary && !source->primary)) source = &m;
  }
  return source->id == id ? 0 : source->id;
}

bool X11DisplayServices::isBuiltIn(DisplayID id) {
  std::lock_guard lock(impl_->mutex);
  // Only names of current monitors are looked up: asking the server for the
  // name of an atom that does not exist is a protocol error.
  const auto monitors = impl_->monitorsOrEmpty();
  const bool known = std::any_of(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.id == id; });
  return known && isInternalConnector(impl_->name(id));
}

}  // namespace platform::linux
