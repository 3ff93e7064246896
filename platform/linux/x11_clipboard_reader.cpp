#include "platform/linux/x11_clipboard_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>

#include "platform/linux/x11_errors.h"
#include "platform/pasteboard_mime.h"

namespace platform::linux {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for an event `wanted` accepts until `deadline`; events it does not
// accept are dropped (a late answer to an earlier read among them).
bool waitFor(Display* display, Clock::time_point deadline, const std::function<bool(const XEvent&)>& wanted) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wanted(event)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{ConnectionNumber(display), POLLIN, 0};
    ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
  }
}

// The property's type, format and size in bytes, without its bytes.
struct PropertyShape {
  Atom type = None;
  int format = 0;
  unsigned long bytes = 0;
};

std::optional<PropertyShape> shapeOf(Display* display, Window window, Atom property) {
  PropertyShape shape;
  unsigned long items = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &shape.type, &shape.format, &items,
                         &shape.bytes, &data) != Success)
    return std::nullopt;
  if (data) XFree(data);
  return shape;
}

// Appends the property's 8-bit bytes to `into` and deletes it; false when it
// is gone or not 8-bit.
bool takeBytes(Display* display, Window window, Atom property, unsigned long bytes, tavrin::Bytes& into) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>((bytes + 3) / 4), True, AnyPropertyType, &type,
                         &format, &items, &after, &data) != Success)
    return false;
  const bool taken = format == 8 && type != None;
  if (taken) into.insert(into.end(), data, data + items);
  if (data) XFree(data);
  return taken;
}

}  // namespace

std::shared_ptr<X11ClipboardReader> X11ClipboardReader::open(const std::string& display, Limits limits) {
  noteXErrors();
  Display* opened = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!opened) return nullptr;
  return std::shared_ptr<X11ClipboardReader>(new X11ClipboardReader(opened, limits));
}

X11ClipboardReader::X11ClipboardReader(Display* display, Limits limits) : display_(display), limits_(limits) {
  // Never mapped: it only receives the owner's answers and properties.
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  property_ = XInternAtom(display_, "TAVRIN_CLIPBOARD_READ", False);
  incr_ = XInternAtom(display_, "INCR", False);
  stamp_ = XInternAtom(display_, "TAVRIN_CLIPBOARD_TIME", False);
  XFlush(display_);
}

X11ClipboardReader::~X11ClipboardReader() {
  std::lock_guard lock(mutex_);
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

std::optional<tavrin::Bytes> X11ClipboardReader::read(const std::string& type, size_t maxBytes) {
  std::lock_guard lock(mutex_);
  clearXError();
  const auto started = Clock::now();
  const auto whole =
      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits_.whole));
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits_.step));
  const auto nextDeadline = [&] { return std::min(whole, Clock::now() + step); };
  const Atom target = XInternAtom(display_, mimeForPasteboardWord(type).c_str(), False);
  const auto giveUp = [&] {
    // The owner may still be writing steps: it meets a deleted property and
    // stops at its own time limit. Its late events are dropped by the next
    // read's wait.
    XDeleteProperty(display_, window_, property_);
    XFlush(display_);
    return std::nullopt;
  };

  XDeleteProperty(display_, window_, property_);
  // The request carries a time of the server's, which the owner's answer
  // repeats: a late answer to an earlier read is told apart by it.
  XChangeProperty(display_, window_, stamp_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  Time asked = CurrentTime;
  if (!waitFor(display_, nextDeadline(), [&](const XEvent& event) {
        if (event.type != PropertyNotify || event.xproperty.window != window_ || event.xproperty.atom != stamp_)
          return false;
        asked = event.xproperty.time;
        return true;
      }))
    return giveUp();
  XConvertSelection(display_, clipboard_, target, property_, window_, asked);
  XSelectionEvent answer{};
  const bool answered = waitFor(display_, nextDeadline(), [&](const XEvent& event) {
    if (event.type != SelectionNotify || event.xselection.selection != clipboard_ || event.xselection.target != target)
      return false;
    // Some owners answer with no time at all.
    if (event.xselection.time != asked && event.xselection.time != CurrentTime) return false;
    answer = event.xselection;
    return true;
  });
  if (!answered || answer.property == None) return giveUp();

  const auto shape = shapeOf(display_, window_, property_);
  if (!shape || shape->type == None) return giveUp();
  tavrin::Bytes bytes;
  if (shape->type != incr_) {
    if (shape->bytes > maxBytes || !takeBytes(display_, window_, property_, shape->bytes, bytes)) return giveUp();
    return bytes;
  }

  // Incremental: deleting the INCR property asks for the first step; each
  // step is a new value of the property, deleted to ask for the next, and
  // an empty one ends the transfer.
  XDeleteProperty(display_, window_, property_);
  XFlush(display_);
  for (;;) {
    const bool stepped = waitFor(display_, nextDeadline(), [&](const XEvent& event) {
      return event.type == PropertyNotify && event.xproperty.window == window_ && event.xproperty.atom == property_ &&
             event.xproperty.state == PropertyNewValue;
    });
    if (!stepped) return giveUp();
    const auto part = shapeOf(display_, window_, property_);
    if (!part || part->type == None) return giveUp();
    if (part->bytes == 0) {
      XDeleteProperty(display_, window_, property_);
      XFlush(display_);
      return bytes;
    }
    if (bytes.size() + part->bytes > maxBytes) return giveUp();
    if (!takeBytes(display_, window_, property_, part->bytes, bytes)) return giveUp();
    XFlush(display_);
  }
}

}  // namespace platform::linux
