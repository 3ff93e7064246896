#include "platform/linux/quiet_x_errors.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace platform::linux {

namespace {

std::mutex errorMutex;
std::set<::Display*> quietDisplays;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int ignoreQuietErrors(::Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(errorMutex);
    if (quietDisplays.count(display)) return 0;
    previous = previousHandler;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

void quietXErrors(::Display* display) {
  std::lock_guard lock(errorMutex);
  if (!handlerInstalled) {
    previousHandler = XSetErrorHandler(ignoreQuietErrors);
    handlerInstalled = true;
  }
  quietDisplays.insert(display);
}

void loudXErrors(::Display* display) {
  std::lock_guard lock(errorMutex);
  quietDisplays.erase(display);
}

}  // namespace platform::linux
