#include "tests/support/x_clipboard_flood.h"

#include <poll.h>

#include <chrono>
#include <utility>
// Last: Xlib's macros would rename words in the headers above.
#include <X11/Xlib.h>

namespace tavrin::test {

XClipboardFlood::XClipboardFlood(const std::string& display, Script script)
    : display_(display), script_(std::move(script)) {
  for (size_t i = 0; i < script_.programs; ++i) threads_.emplace_back([this] { run(); });
  // Each program has its connection (or failed to) before the test goes on.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (opened_ + failed_ < script_.programs && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
}

XClipboardFlood::~XClipboardFlood() {
  stop_ = true;
  for (auto& thread : threads_) thread.join();
}

void XClipboardFlood::run() {
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) {
    ++failed_;
    return;
  }
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
  const Atom target = XInternAtom(x, script_.target.c_str(), False);
  const Atom property = XInternAtom(x, "TAVRIN_FLOOD", False);
  XSync(x, False);
  ++opened_;
  while (!stop_) {
    XConvertSelection(x, clipboard, target, property, window, CurrentTime);
    ++asked_;
    if (!script_.waiting) {
      // A round trip every few requests: eight are in flight at most, as a
      // program that pipelines its requests keeps them; the answers are
      // read and dropped.
      if (asked_ % 8 == 0) XSync(x, True);
      continue;
    }
    XFlush(x);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool done = false;
    while (!done && !stop_ && std::chrono::steady_clock::now() < deadline) {
      while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type != SelectionNotify) continue;
        if (event.xselection.property != None) {
          ++answered_;
          XDeleteProperty(x, window, property);
        }
        done = true;
      }
      if (done) break;
      pollfd watched{ConnectionNumber(x), POLLIN, 0};
      ::poll(&watched, 1, 50);
    }
  }
  XDestroyWindow(x, window);
  XCloseDisplay(x);
}

}  // namespace tavrin::test
