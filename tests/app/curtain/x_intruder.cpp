#include "tests/app/curtain/x_intruder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace tavrin::test {

namespace x_intruder {
Display* asDisplay(void* display) { return static_cast<Display*>(display); }
}  // namespace x_intruder

XIntruder::XIntruder(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XIntruder::~XIntruder() {
  if (display_) XCloseDisplay(x_intruder::asDisplay(display_));
}

void XIntruder::unmap(unsigned long window) {
  XUnmapWindow(x_intruder::asDisplay(display_), window);
  XSync(x_intruder::asDisplay(display_), False);
}

void XIntruder::moveResize(unsigned long window, int x, int y, int width, int height) {
  XMoveResizeWindow(x_intruder::asDisplay(display_), window, x, y, width, height);
  XSync(x_intruder::asDisplay(display_), False);
}

void XIntruder::move(unsigned long window, int x, int y) {
  XMoveWindow(x_intruder::asDisplay(display_), window, x, y);
  XSync(x_intruder::asDisplay(display_), False);
}

void XIntruder::resize(unsigned long window, int width, int height) {
  XResizeWindow(x_intruder::asDisplay(display_), window, width, height);
  XSync(x_intruder::asDisplay(display_), False);
}

void XIntruder::destroy(unsigned long window) {
  XDestroyWindow(x_intruder::asDisplay(display_), window);
  XSync(x_intruder::asDisplay(display_), False);
}

unsigned long XIntruder::redOverlay(int x, int y, int width, int height) {
  auto* display = x_intruder::asDisplay(display_);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0xff0000;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, window);
  XSync(display, False);
  return window;
}

void XIntruder::raise(unsigned long window) {
  XRaiseWindow(x_intruder::asDisplay(display_), window);
  XSync(x_intruder::asDisplay(display_), False);
}

unsigned long XIntruder::paintOverlay() {
  auto* display = x_intruder::asDisplay(display_);
  const Window overlay = XCompositeGetOverlayWindow(display, DefaultRootWindow(display));
  XSetWindowBackground(display, overlay, 0xff0000);
  XClearWindow(display, overlay);
  XSync(display, False);
  return overlay;
}

void XIntruder::releaseOverlay() {
  auto* display = x_intruder::asDisplay(display_);
  XCompositeReleaseOverlayWindow(display, DefaultRootWindow(display));
  XSync(display, False);
}

void XIntruder::claimCompositing(bool claim) {
  auto* display = x_intruder::asDisplay(display_);
  if (!selectionOwner_) selectionOwner_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False), claim ? selectionOwner_ : None,
                     CurrentTime);
  XSync(display, False);
}

unsigned long XIntruder::at(int x, int y) {
  auto* display = x_intruder::asDisplay(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

bool XIntruder::whole(unsigned long window, int x, int y, int width, int height) {
  auto* display = x_intruder::asDisplay(display_);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.map_state != IsViewable || attributes.x != x || attributes.y != y || attributes.width != width ||
      attributes.height != height)
    return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  bool above = false;
  bool top = true;
  for (unsigned int i = 0; i < count; ++i) {
    if (children[i] == window) {
      above = true;
      continue;
    }
    XWindowAttributes other{};
    if (above && XGetWindowAttributes(display, children[i], &other) && other.map_state == IsViewable &&
        other.c_class == InputOutput)
      top = false;
  }
  if (children) XFree(children);
  return top;
}

}  // namespace tavrin::test
