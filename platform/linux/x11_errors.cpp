#include "platform/linux/x11_errors.h"

#include <mutex>

namespace platform::linux {
namespace {

thread_local int noted = 0;

int note(::Display*, XErrorEvent* event) {
  noted = event->error_code;
  return 0;
}

}  // namespace

void noteXErrors() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(note); });
}

int lastXError() { return noted; }

void clearXError() { noted = 0; }

}  // namespace platform::linux
