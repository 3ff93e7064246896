#include "tests/support/x_clipboard_askers.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
// Last: Xlib's macros would rename words in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavrin::test {

namespace {

using Clock = std::chrono::steady_clock;

// One property read whole and deleted (the delete asks for the next step of
// a transfer); its type and bytes.
struct Property {
  Atom type = None;
  std::string bytes;
};

Property take(Display* x, Window window, Atom property) {
  Property taken;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x, window, property, 0, 0x1fffffff, True, AnyPropertyType, &taken.type, &format, &items, &left,
                         &data) == Success &&
      data) {
    if (format == 8) taken.bytes.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
  }
  return taken;
}

}  // namespace

XClipboardAskers::XClipboardAskers(const std::string& display, Script script)
    : display_(display), script_(std::move(script)) {
  answers_.resize(script_.programs * script_.windowsEach);
  for (size_t i = 0; i < script_.programs; ++i) threads_.emplace_back([this, i] { run(i); });
  // Each program has its windows (or failed to) before the test goes on.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (opened_ + failed_ < script_.programs && Clock::now() < deadline) std::this_thread::yield();
}

XClipboardAskers::~XClipboardAskers() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  go_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::vector<XClipboardAskers::Answer> XClipboardAskers::ask() {
  {
    std::lock_guard lock(mutex_);
    asked_ = true;
  }
  go_.notify_all();
  // Each program ends its turn by its own deadline; this one only guards
  // against a program that never does.
  const auto deadline = Clock::now() + std::chrono::duration<double>(script_.seconds + 20);
  while (finished_ < opened_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::lock_guard lock(mutex_);
  return answers_;
}

void XClipboardAskers::run(size_t program) {
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) {
    ++failed_;
    return;
  }
  const Atom clipboard = XInternAtom(x, "CLIPBOARD", False);
  const Atom target = XInternAtom(x, script_.target.c_str(), False);
  const Atom property = XInternAtom(x, "TAVRIN_PASTED", False);
  const Atom incr = XInternAtom(x, "INCR", False);
  struct Asking {
    size_t index = 0;
    bool done = false;
    bool inSteps = false;
    Answer answer;
  };
  std::map<Window, Asking> windows;
  for (size_t i = 0; i < script_.windowsEach; ++i) {
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    // The steps of a transfer are told as new values of the property.
    XSelectInput(x, window, PropertyChangeMask);
    windows[window].index = program * script_.windowsEach + i;
  }
  XSync(x, False);
  ++opened_;
  {
    std::unique_lock lock(mutex_);
    go_.wait(lock, [this] { return asked_ || ending_; });
    if (!asked_) {
      XCloseDisplay(x);
      return;
    }
  }
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(script_.seconds);
  for (const auto& [window, asking] : windows) XConvertSelection(x, clipboard, target, property, window, CurrentTime);
  XFlush(x);
  size_t left = windows.size();
  while (left > 0 && Clock::now() < deadline) {
    while (left > 0 && XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      const Window window = event.type == SelectionNotify  ? event.xselection.requestor
                            : event.type == PropertyNotify ? event.xproperty.window
                                                           : None;
      const auto found = windows.find(window);
      if (found == windows.end() || found->second.done) continue;
      auto& asking = found->second;
      if (event.type == SelectionNotify && !asking.inSteps) {
        asking.answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (event.xselection.property == None) {
          asking.answer.outcome = Answer::Outcome::refused;
          asking.done = true;
        } else {
          auto first = take(x, window, event.xselection.property);
          if (first.type == incr) {
            // Deleting the size asked for the first step.
            asking.inSteps = true;
          } else {
            asking.answer.outcome = Answer::Outcome::whole;
            asking.answer.bytes = std::move(first.bytes);
            asking.done = true;
          }
        }
      } else if (event.type == PropertyNotify && asking.inSteps && event.xproperty.atom == property &&
                 event.xproperty.state == PropertyNewValue) {
        auto step = take(x, window, property);
        if (step.bytes.empty()) {
          asking.answer.outcome = Answer::Outcome::whole;
          asking.done = true;
        } else {
          asking.answer.bytes += step.bytes;
        }
      }
      if (asking.done) --left;
    }
    XFlush(x);
    if (left == 0) break;
    pollfd watched{ConnectionNumber(x), POLLIN, 0};
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ::poll(&watched, 1, static_cast<int>(std::clamp<long long>(wait, 0, 50)));
  }
  {
    std::lock_guard lock(mutex_);
    for (auto& [window, asking] : windows) {
      if (!asking.done && asking.inSteps) asking.answer.outcome = Answer::Outcome::cut;
      answers_[asking.index] = std::move(asking.answer);
    }
  }
  XCloseDisplay(x);
  ++finished_;
}

}  // namespace tavrin::test
