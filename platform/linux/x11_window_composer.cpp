#include "platform/linux/x11_window_composer.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/linux/x11_errors.h"

namespace platform::linux {
namespace {

// Deeper nesting than any window manager's frames: a parent chain that does
// not reach the root within this many steps is not followed further.
constexpr int maxDepth = 32;

bool meets(int x, int y, int width, int height, const XRectangle& area) {
  return x < area.x + area.width && area.x < x + width && y < area.y + area.height && area.y < y + height;
}

}  // namespace

X11WindowComposer::X11WindowComposer(::Display* display, ::Window root) : display_(display), root_(root) {
  noteXErrors();
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  const bool composite = XCompositeQueryExtension(display_, &event, &error) &&
                         XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
  const bool render = XRenderQueryExtension(display_, &event, &error);
  const bool fixes = XFixesQueryExtension(display_, &event, &error);
  const bool damage = XDamageQueryExtension(display_, &damageEvent_, &error);
  available_ = composite && render && fixes && damage;
  wallpaperAtom_ = XInternAtom(display_, "_XROOTPMAP_ID", False);
}

X11WindowComposer::~X11WindowComposer() { leaveOut({}); }

void X11WindowComposer::leaveOut(const std::vector<uint32_t>& windows) {
  if (!available_ || windows == leftOut_) return;
  const bool was = composing();
  leftOut_ = windows;
  listed_ = false;
  if (composing() && !was) {
    XCompositeRedirectSubwindows(display_, root_, CompositeRedirectAutomatic);
    XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
  } else if (!composing() && was) {
    XSelectInput(display_, root_, NoEventMask);
    releaseAll();
    releaseCanvas();
    XCompositeUnredirectSubwindows(display_, root_, CompositeRedirectAutomatic);
    clearXError();
    XSync(display_, False);
    clearXError();
  }
}

bool X11WindowComposer::take(const XEvent& event) {
  if (!composing()) return false;
  if (event.type == damageEvent_ + XDamageNotify) {
    const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
    const auto found =
        std::find_if(shown_.begin(), shown_.end(), [&](const Shown& shown) { return shown.damage == notice.damage; });
    if (found == shown_.end()) return false;
    // Reported once until subtracted: take it all, the picture is composed
    // whole anyway.
    XDamageSubtract(display_, notice.damage, 0, 0);
    return meetsLastArea(*found);
  }
  switch (event.type) {
    case MapNotify:
      if (event.xmap.event != root_) return false;
      mapped_.insert(event.xmap.window);
      listed_ = false;
      return true;
    case ConfigureNotify:
      if (event.xconfigure.event != root_) return false;
      return moved(event.xconfigure);
    case UnmapNotify:
    case DestroyNotify:
    case ReparentNotify:
      // Also from inside a frame left out: a window to leave out that moves
      // to another frame takes the leaving out with it.
      if (event.xany.window != root_ && !leftOutFrames_.count(event.xany.window)) return false;
      listed_ = false;
      return true;
    case CirculateNotify:
      if (event.xany.window != root_) return false;
      listed_ = false;
      return true;
    case PropertyNotify:
      if (event.xproperty.window != root_ || event.xproperty.atom != wallpaperAtom_) return false;
      listed_ = false;
      return true;
    default:
      return false;
  }
}

// A window dragged about moves many times a second: a move in place is
// taken from the notice itself, and only a new size or place in the stack
// makes the windows be listed anew. The moves of windows not composed change
// nothing.
bool X11WindowComposer::moved(const XConfigureEvent& event) {
  const auto found =
      std::find_if(shown_.begin(), shown_.end(), [&](const Shown& shown) { return shown.window == event.window; });
  if (found == shown_.end()) return false;
  const bool before = meetsLastArea(*found);
  if (found->width != event.width || found->height != event.height || found->border != event.border_width ||
      found->below != event.above) {
    listed_ = false;
    return true;
  }
  found->x = event.x;
  found->y = event.y;
  return before || meetsLastArea(*found);
}

bool X11WindowComposer::meetsLastArea(const Shown& shown) const {
  return meets(shown.x, shown.y, shown.outerWidth(), shown.outerHeight(), lastArea_);
}

std::set<::Window> X11WindowComposer::leftOutChildren(std::set<::Window>& frames) const {
  std::set<::Window> children;
  for (const auto number : leftOut_) {
    ::Window window = number;
    for (int depth = 0; depth < maxDepth && window != 0 && window != root_; ++depth) {
      ::Window root = 0;
      ::Window parent = 0;
      ::Window* inner = nullptr;
      unsigned count = 0;
      clearXError();
      const bool read = XQueryTree(display_, window, &root, &parent, &inner, &count) && !lastXError();
      if (inner) XFree(inner);
      if (!read) break;  // gone: nothing of it to leave out
      if (parent == root_) {
        children.insert(window);
        if (window != number) frames.insert(window);
        break;
      }
      window = parent;
    }
  }
  return children;
}

void X11WindowComposer::list() {
  // Errors of earlier requests (the damage of a window destroyed with it)
  // must not be taken for the answers below.
  XSync(display_, False);
  clearXError();
  std::set<::Window> frames;
  const auto leftOut = leftOutChildren(frames);
  readWallpaper();
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::vector<::Window> order;
  if (XQueryTree(display_, root_, &root, &parent, &children, &count)) order.assign(children, children + count);
  if (children) XFree(children);
  // First every question, each checked on its own; then the requests that
  // can fail later (the naming of a window gone meanwhile).
  struct Mapped {
    ::Window window;
    ::Window below;
    XWindowAttributes attributes;
  };
  std::vector<Mapped> mapped;
  for (size_t i = 0; i < order.size(); ++i) {
    const ::Window window = order[i];
    if (leftOut.count(window)) continue;
    XWindowAttributes attributes;
    clearXError();
    if (!XGetWindowAttributes(display_, window, &attributes) || lastXError()) continue;  // gone meanwhile
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
    mapped.push_back({window, i ? order[i - 1] : 0, attributes});
  }

  for (const auto frame : frames) {
    if (!leftOutFrames_.count(frame)) XSelectInput(display_, frame, SubstructureNotifyMask);
  }
  leftOutFrames_ = std::move(frames);

  std::map<::Window, Shown> before;
  for (auto& shown : shown_) before.emplace(shown.window, shown);
  shown_.clear();
  for (const auto& [window, below, attributes] : mapped) {
    Shown shown;
    const auto old = before.find(window);
    if (old != before.end()) {
      shown = old->second;
      before.erase(old);
    }
    const bool sameSize =
        shown.width == attributes.width && shown.height == attributes.height && shown.border == attributes.border_width;
    // The server gives a window a new pixmap when it is mapped or resized.
    if (shown.picture && (!sameSize || mapped_.count(window))) releasePicture(shown);
    shown.window = window;
    shown.x = attributes.x;
    shown.y = attributes.y;
    shown.width = attributes.width;
    shown.height = attributes.height;
    shown.border = attributes.border_width;
    shown.below = below;
    if (!shown.picture) {
      const XRenderPictFormat* format = XRenderFindVisualFormat(display_, attributes.visual);
      if (!format) {
        release(shown);
        continue;
      }
      shown.pixmap = XCompositeNameWindowPixmap(display_, window);
      shown.picture = XRenderCreatePicture(display_, shown.pixmap, format, 0, nullptr);
      shown.translucent = format->type == PictTypeDirect && format->direct.alphaMask != 0;
    }
    if (!shown.damage) shown.damage = XDamageCreate(display_, window, XDamageReportNonEmpty);
    shown_.push_back(shown);
  }
  for (auto& [window, gone] : before) release(gone);
  mapped_.clear();
  // A window that went between the questions and the naming leaves errors
  // behind and is missing from the next picture: the windows are listed
  // anew for the one after.
  XSync(display_, False);
  listed_ = lastXError() == 0;
  clearXError();
}

void X11WindowComposer::readWallpaper() {
  if (wallpaper_) XRenderFreePicture(display_, wallpaper_);
  wallpaper_ = 0;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  ::Pixmap pixmap = 0;
  if (XGetWindowProperty(display_, root_, wallpaperAtom_, 0, 1, False, XA_PIXMAP, &type, &format, &items, &after,
                         &data) == Success &&
      type == XA_PIXMAP && format == 32 && items == 1) {
    pixmap = static_cast<::Pixmap>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  if (!pixmap) return;
  // Someone else's pixmap: only used when it is there and of the root's depth.
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  clearXError();
  if (!XGetGeometry(display_, pixmap, &root, &x, &y, &width, &height, &border, &depth) || lastXError() ||
      int(depth) != DefaultDepth(display_, DefaultScreen(display_))) {
    clearXError();
    return;
  }
  XRenderPictureAttributes repeat{};
  repeat.repeat = RepeatNormal;
  wallpaper_ = XRenderCreatePicture(display_, pixmap,
                                    XRenderFindVisualFormat(display_, DefaultVisual(display_, DefaultScreen(display_))),
                                    CPRepeat, &repeat);
}

::Pixmap X11WindowComposer::compose(int x, int y, int width, int height) {
  if (!composing() || width < 1 || height < 1) return 0;
  if (!listed_) list();
  lastArea_ = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width),
               static_cast<unsigned short>(height)};
  const int screen = DefaultScreen(display_);
  if (!canvas_ || canvasWidth_ != width || canvasHeight_ != height) {
    releaseCanvas();
    clearXError();
    canvas_ = XCreatePixmap(display_, root_, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            static_cast<unsigned>(DefaultDepth(display_, screen)));
    canvasPicture_ = XRenderCreatePicture(
        display_, canvas_, XRenderFindVisualFormat(display_, DefaultVisual(display_, screen)), 0, nullptr);
    XSync(display_, False);
    if (lastXError()) {
      clearXError();
      releaseCanvas();
      return 0;
    }
    canvasWidth_ = width;
    canvasHeight_ = height;
  }
  if (wallpaper_) {
    XRenderComposite(display_, PictOpSrc, wallpaper_, 0, canvasPicture_, x, y, 0, 0, 0, 0, static_cast<unsigned>(width),
                     static_cast<unsigned>(height));
  } else {
    const XRenderColor black{0, 0, 0, 0xffff};
    XRenderFillRectangle(display_, PictOpSrc, canvasPicture_, &black, 0, 0, static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
  }
  for (const auto& shown : shown_) {
    if (!meetsLastArea(shown)) continue;
    // The shape is given relative to the inside corner, the pixmap starts at
    // the outside one.
    const XserverRegion shape = XFixesCreateRegionFromWindow(display_, shown.window, WindowRegionBounding);
    XFixesTranslateRegion(display_, shape, shown.x + shown.border - x, shown.y + shown.border - y);
    XFixesSetPictureClipRegion(display_, canvasPicture_, 0, 0, shape);
    XRenderComposite(display_, shown.translucent ? PictOpOver : PictOpSrc, shown.picture, 0, canvasPicture_, 0, 0, 0, 0,
                     shown.x - x, shown.y - y, static_cast<unsigned>(shown.outerWidth()),
                     static_cast<unsigned>(shown.outerHeight()));
    XFixesSetPictureClipRegion(display_, canvasPicture_, 0, 0, 0);
    XFixesDestroyRegion(display_, shape);
  }
  // Errors here come from windows that went while composed (their parts
  // are missing or unclipped in this picture): list anew for the next.
  clearXError();
  XSync(display_, False);
  if (lastXError()) {
    clearXError();
    listed_ = false;
  }
  return canvas_;
}

void X11WindowComposer::releasePicture(Shown& shown) {
  if (shown.picture) XRenderFreePicture(display_, shown.picture);
  if (shown.pixmap) XFreePixmap(display_, shown.pixmap);
  shown.picture = 0;
  shown.pixmap = 0;
}

void X11WindowComposer::release(Shown& shown) {
  releasePicture(shown);
  // The server drops a window's damage with the window: an error then.
  if (shown.damage) XDamageDestroy(display_, shown.damage);
  shown.damage = 0;
}

void X11WindowComposer::releaseAll() {
  for (auto& shown : shown_) release(shown);
  shown_.clear();
  mapped_.clear();
  leftOutFrames_.clear();
  if (wallpaper_) XRenderFreePicture(display_, wallpaper_);
  wallpaper_ = 0;
  listed_ = false;
}

void X11WindowComposer::releaseCanvas() {
  if (canvasPicture_) XRenderFreePicture(display_, canvasPicture_);
  if (canvas_) XFreePixmap(display_, canvas_);
  canvasPicture_ = 0;
  canvas_ = 0;
  canvasWidth_ = 0;
  canvasHeight_ = 0;
}

}  // namespace platform::linux
