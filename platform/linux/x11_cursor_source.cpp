#include "platform/linux/x11_cursor_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

namespace platform::linux {
namespace {

::Display* xdisplay(void* d) { return static_cast<::Display*>(d); }

// Raw motion reaches a client whatever grab is active from XInput 2.1 on;
// with 2.0 it would stop during grabs, so the pointer is then asked for.
int rawMotionOpcode(::Display* d) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return -1;
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return -1;
  return opcode;
}

}  // namespace

class X11CursorSource::Follower {
 public:
  explicit Follower(std::shared_ptr<X11CursorSource> source) : source_(std::move(source)) {}
  ~Follower() {
    std::lock_guard lock(source_->mutex_);
    if (--source_->followers_ == 0) source_->listen(false);
  }
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

 private:
  std::shared_ptr<X11CursorSource> source_;
};

std::shared_ptr<X11CursorSource> X11CursorSource::open(const std::string& display) {
  std::shared_ptr<X11CursorSource> source(new X11CursorSource());
  ::Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return source;
  source->display_ = d;
  int error = 0;
  source->haveFixes_ = XFixesQueryExtension(d, &source->fixesEventBase_, &error) != 0;
  source->inputOpcode_ = rawMotionOpcode(d);
  return source;
}

X11CursorSource::~X11CursorSource() {
  if (display_) XCloseDisplay(xdisplay(display_));
}

CursorSource::Following X11CursorSource::followChanges() {
  std::lock_guard lock(mutex_);
  if (!display_) return nullptr;
  if (followers_++ == 0) listen(true);
  return std::make_shared<Follower>(shared_from_this());
}

void X11CursorSource::listen(bool on) {
  ::Display* d = xdisplay(display_);
  const Window root = DefaultRootWindow(d);
  if (haveFixes_) XFixesSelectCursorInput(d, root, on ? XFixesDisplayCursorNotifyMask : 0);
  if (inputOpcode_ >= 0) {
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    if (on) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, on ? static_cast<int>(sizeof bits) : 0, bits};
    XISelectEvents(d, root, &mask, 1);
  }
  if (on) {
    XFlush(d);
  } else {
    // Nobody reads notices any more: none may be left waiting in the
    // connection, and from now on every answer asks the server.
    XSync(d, True);
  }
  cursorChanged_ = true;
  pointerMoved_ = true;
}

// Takes in what the server sent without waiting for more.
void X11CursorSource::readNotices() {
  ::Display* d = xdisplay(display_);
  while (XEventsQueued(d, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (haveFixes_ && event.type == fixesEventBase_ + XFixesCursorNotify) {
      cursorChanged_ = true;
    } else if (event.type == GenericEvent && event.xcookie.extension == inputOpcode_) {
      pointerMoved_ = true;
    }
  }
}

bool X11CursorSource::fresh(Clock::time_point askedAt, bool changed) const {
  return followers_ > 0 && !changed && Clock::now() - askedAt < std::chrono::duration<double>(askAtLeastEvery);
}

std::shared_ptr<const CursorImage> X11CursorSource::currentCursor() {
  std::lock_guard lock(mutex_);
  if (!display_ || !haveFixes_) return nullptr;
  if (followers_ > 0) readNotices();
  if (last_ && fresh(cursorAskedAt_, cursorChanged_)) return last_;
  // Cleared before asking: a notice that comes in meanwhile is read next time.
  cursorChanged_ = false;
  cursorAskedAt_ = Clock::now();
  ++asks_;
  XFixesCursorImage* image = XFixesGetCursorImage(xdisplay(display_));
  if (!image) {
    cursorChanged_ = true;
    return nullptr;
  }
  if (!last_ || last_->id != image->cursor_serial) {
    auto cursor = std::make_shared<CursorImage>();
    cursor->id = image->cursor_serial;
    cursor->width = image->width;
    cursor->height = image->height;
    cursor->hotX = image->xhot;
    cursor->hotY = image->yhot;
    const size_t count = static_cast<size_t>(image->width) * image->height;
    cursor->pixels.resize(count * 4);
    // Xlib hands each premultiplied ARGB pixel in an unsigned long.
    for (size_t i = 0; i < count; ++i) {
      const auto argb = static_cast<uint32_t>(image->pixels[i]);
      cursor->pixels[4 * i + 0] = static_cast<uint8_t>(argb >> 16);
      cursor->pixels[4 * i + 1] = static_cast<uint8_t>(argb >> 8);
      cursor->pixels[4 * i + 2] = static_cast<uint8_t>(argb);
      cursor->pixels[4 * i + 3] = static_cast<uint8_t>(argb >> 24);
    }
    last_ = std::move(cursor);
  }
  XFree(image);
  return last_;
}

std::optional<ScreenPoint> X11CursorSource::pointerLocation() {
  std::lock_guard lock(mutex_);
  if (!display_) return std::nullopt;
  if (followers_ > 0) readNotices();
  if (location_ && inputOpcode_ >= 0 && fresh(pointerAskedAt_, pointerMoved_)) return location_;
  ::Display* d = xdisplay(display_);
  pointerMoved_ = false;
  pointerAskedAt_ = Clock::now();
  ++asks_;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int winX = 0;
  int winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
    // On another screen of the display: nothing to tell, ask again next time.
    location_.reset();
    return std::nullopt;
  }
  location_ = ScreenPoint{static_cast<double>(rootX), static_cast<double>(rootY)};
  return location_;
}

}  // namespace platform::linux
