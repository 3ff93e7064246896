#include "tests/support/xkb_notices.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tavrin::test {

struct XkbNotices::State {
  Display* display = nullptr;
  int eventBase = 0;
};

std::unique_ptr<XkbNotices> XkbNotices::open(const std::string& display) {
  auto state = std::make_unique<State>();
  state->display = XOpenDisplay(display.c_str());
  if (!state->display) return nullptr;
  int major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0, error = 0;
  if (!XkbQueryExtension(state->display, &opcode, &state->eventBase, &error, &major, &minor)) {
    XCloseDisplay(state->display);
    return nullptr;
  }
  constexpr unsigned long wanted = XkbMapNotifyMask | XkbControlsNotifyMask;
  XkbSelectEvents(state->display, XkbUseCoreKbd, wanted, wanted);
  XSync(state->display, False);
  return std::unique_ptr<XkbNotices>(new XkbNotices(std::move(state)));
}

XkbNotices::XkbNotices(std::unique_ptr<State> state) : state_(std::move(state)) {}

XkbNotices::~XkbNotices() { XCloseDisplay(state_->display); }

XkbNotices::Count XkbNotices::count() {
  Count count;
  XSync(state_->display, False);
  while (XPending(state_->display)) {
    XEvent event;
    XNextEvent(state_->display, &event);
    if (event.type != state_->eventBase) continue;
    const int type = reinterpret_cast<XkbEvent*>(&event)->any.xkb_type;
    if (type == XkbMapNotify) ++count.map;
    if (type == XkbControlsNotify) ++count.controls;
  }
  return count;
}

}  // namespace tavrin::test
