#include "tests/host/x_scene.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

namespace tavrin::test {

namespace x_scene {

Display* x(void* display) { return static_cast<Display*>(display); }

// Set by the error handler while a key is pressed on a device.
bool refused = false;

}  // namespace x_scene

XScene::XScene(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
  if (!display_) return;
  auto* d = x_scene::x(display_);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xff0000;
  attributes.override_redirect = True;
  red_ = XCreateWindow(d, DefaultRootWindow(d), 100, 100, 160, 120, 0, CopyFromParent, InputOutput, CopyFromParent,
                       CWBackPixel | CWOverrideRedirect, &attributes);
  XMapRaised(d, red_);
  XSync(d, False);
}

XScene::~XScene() {
  if (display_) XCloseDisplay(x_scene::x(display_));
}

void XScene::moveRed(int left, int top) {
  XMoveWindow(x_scene::x(display_), red_, left, top);
  XSync(x_scene::x(display_), False);
}

void XScene::raiseRed() {
  XRaiseWindow(x_scene::x(display_), red_);
  XSync(x_scene::x(display_), False);
}

RGB XScene::at(int left, int top) {
  auto* d = x_scene::x(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), left, top, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
          static_cast<int>(pixel & 0xff)};
}

int XScene::brightIn(int left, int width, int height) {
  auto* d = x_scene::x(display_);
  XImage* image = XGetImage(d, DefaultRootWindow(d), left, height / 2 - 40, width, 80, AllPlanes, ZPixmap);
  if (!image) return 0;
  int count = 0;
  for (int row = 0; row < 80; ++row)
    for (int column = 0; column < width; ++column) count += ((XGetPixel(image, column, row) >> 16) & 0xff) > 150;
  XDestroyImage(image);
  return count;
}

platform::RGBABitmap XScene::root(int width, int height) {
  auto* d = x_scene::x(display_);
  platform::RGBABitmap bitmap{width, height, static_cast<size_t>(width) * 4, false, {}};
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  bitmap.pixels.reserve(bitmap.bytesPerRow * height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(image, column, row);
      for (int shift : {16, 8, 0}) bitmap.pixels.push_back(static_cast<uint8_t>((pixel >> shift) & 0xff));
      bitmap.pixels.push_back(255);
    }
  XDestroyImage(image);
  return bitmap;
}

bool XScene::pressOnXvfbKeyboard(const std::string& keysym) {
  auto* d = x_scene::x(display_);
  int count = 0;
  XDeviceInfo* devices = XListInputDevices(d, &count);
  XID id = 0;
  for (int i = 0; i < count; ++i)
    if (std::string(devices[i].name) == "Xvfb keyboard") id = devices[i].id;
  XFreeDeviceList(devices);
  if (id == 0) return false;
  x_scene::refused = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    x_scene::refused = true;
    return 0;
  });
  XDevice* device = XOpenDevice(d, id);
  if (device) {
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym.c_str()));
    XTestFakeDeviceKeyEvent(d, device, code, True, nullptr, 0, 0);
    XTestFakeDeviceKeyEvent(d, device, code, False, nullptr, 0, 0);
    XSync(d, False);
    XCloseDevice(d, device);
  }
  XSync(d, False);
  XSetErrorHandler(previous);
  return device && !x_scene::refused;
}

}  // namespace tavrin::test
