#include "tests/support/x_window_places.h"

#include <X11/Xlib.h>

namespace tavrin::test {

namespace {

::Display* xdisplay(void* display) { return static_cast<::Display*>(display); }

// The window's parent and the root; false when the window is gone.
bool parentOf(::Display* display, Window window, Window& parent, Window& root) {
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
  if (children) XFree(children);
  return true;
}

}  // namespace

std::unique_ptr<XWindowPlaces> XWindowPlaces::open(const std::string& display) {
  ::Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return nullptr;
  return std::unique_ptr<XWindowPlaces>(new XWindowPlaces(connection));
}

XWindowPlaces::~XWindowPlaces() { XCloseDisplay(xdisplay(display_)); }

std::optional<Rect> XWindowPlaces::embedded(unsigned long window) const {
  ::Display* display = xdisplay(display_);
  Window parent = None, root = None, child = None;
  if (!parentOf(display, window, parent, root) || parent == root) return std::nullopt;
  XWindowAttributes attributes;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
    return std::nullopt;
  return Rect{double(x), double(y), double(attributes.width), double(attributes.height)};
}

std::optional<Rect> XWindowPlaces::outerFrame(unsigned long window) const {
  ::Display* display = xdisplay(display_);
  for (int depth = 0; depth < 16; ++depth) {
    Window parent = None, root = None;
    if (!parentOf(display, window, parent, root)) return std::nullopt;
    if (parent != root) {
      window = parent;
      continue;
    }
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, bits = 0;
    if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &bits)) return std::nullopt;
    return Rect{double(x), double(y), double(width + 2 * border), double(height + 2 * border)};
  }
  return std::nullopt;
}

}  // namespace tavrin::test
