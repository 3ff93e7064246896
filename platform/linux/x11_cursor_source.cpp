#include "platform/linux/x11_cursor_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform::linux {
namespace {

::Display* xdisplay(void* d) { return static_cast<::Display*>(d); }

}  // namespace

std::shared_ptr<X11CursorSource> X11CursorSource::open(const std::string& display) {
  std::shared_ptr<X11CursorSource> source(new X11CursorSource());
  ::Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return source;
  source->display_ = d;
  int event = 0;
  int error = 0;
  source->haveFixes_ = XFixesQueryExtension(d, &event, &error) != 0;
  return source;
}

X11CursorSource::~X11CursorSource() {
  if (display_) XCloseDisplay(xdisplay(display_));
}

std::shared_ptr<const CursorImage> X11CursorSource::currentCursor() {
  std::lock_guard lock(mutex_);
  if (!display_ || !haveFixes_) return nullptr;
  XFixesCursorImage* image = XFixesGetCursorImage(xdisplay(display_));
  if (!image) return nullptr;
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
  ::Display* d = xdisplay(display_);
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int winX = 0;
  int winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
    return std::nullopt;
  }
  return ScreenPoint{static_cast<double>(rootX), static_cast<double>(rootY)};
}

}  // namespace platform::linux
