#include "tests/support/xkb_map_notices.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tavrin::test {

struct XkbMapNotices::Connection {
  Display* display = nullptr;
  int eventBase = 0;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

std::unique_ptr<XkbMapNotices> XkbMapNotices::open(const std::string& display) {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(display.c_str());
  if (!connection->display) return nullptr;
  int major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0, error = 0;
  if (!XkbQueryExtension(connection->display, &opcode, &connection->eventBase, &error, &major, &minor)) return nullptr;
  constexpr unsigned long wanted = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
  XkbSelectEvents(connection->display, XkbUseCoreKbd, wanted, wanted);
  XSync(connection->display, False);
  return std::unique_ptr<XkbMapNotices>(new XkbMapNotices(std::move(connection)));
}

XkbMapNotices::XkbMapNotices(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

XkbMapNotices::~XkbMapNotices() = default;

int XkbMapNotices::count() {
  Display* display = connection_->display;
  // The round trip orders this after whatever the server did before it.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != connection_->eventBase) continue;
    const auto* xkb = reinterpret_cast<XkbEvent*>(&event);
    constexpr unsigned symbols = XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask;
    if (xkb->any.xkb_type == XkbMapNotify && (xkb->map.changed & symbols) != 0) ++count_;
  }
  return count_;
}

}  // namespace tavrin::test
