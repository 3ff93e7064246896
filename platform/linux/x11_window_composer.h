#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrender.h>

#include <cstdint>
#include <set>
#include <vector>

namespace platform::linux {

// A picture of a rectangle of the X screen without some windows, put
// together from the other windows' own pixels.
//
// While windows are to be left out, every child of the root is redirected
// automatically (the server still draws the screen itself, so the local
// screen does not change), and a picture is composed from the root's
// wallpaper (its `_XROOTPMAP_ID` pixmap, else black) and the named pixmap of
// every mapped child of the root, bottom to top, each clipped to its shape.
// A child of the root is left out when it is, or holds, a window to leave out:
// a window manager puts the windows it manages inside frames of its own.
//
// Changes beneath a window left out never reach the screen, so the composer
// watches damage on the windows it composes and the root's children coming,
// going, moving and restacking. A window destroyed while it is composed is
// skipped; its X errors are noted, never fatal (see x11_errors.h).
//
// Used on one thread, on a connection of its own that nothing else reads.
class X11WindowComposer {
 public:
  X11WindowComposer(::Display* display, ::Window root);
  ~X11WindowComposer();
  X11WindowComposer(const X11WindowComposer&) = delete;
  X11WindowComposer& operator=(const X11WindowComposer&) = delete;

  // Whether the server can compose (Composite 0.2 or later, and RENDER).
  bool available() const { return available_; }
  // Leaves out these windows from now on. An empty list ends composing and
  // gives the redirection back. Nothing happens where composing is not
  // available.
  void leaveOut(const std::vector<uint32_t>& windows);
  bool composing() const { return !leftOut_.empty(); }

  // Takes one event read on the connection. True when it may change what a
  // picture of the rectangle composed last shows.
  bool take(const XEvent& event);

  // Composes the rectangle, in root coordinates, into a pixmap of its size
  // (at the root's depth), which stays as it is until the next call. 0 when
  // the pixmap cannot be made.
  ::Pixmap compose(int x, int y, int width, int height);

 private:
  // One mapped child of the root that is composed.
  struct Shown {
    ::Window window = 0;
    // Its outer corner in the root and its inner size and border.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int border = 0;
    // The child of the root just beneath it when listed (0 at the bottom).
    ::Window below = 0;
    ::Pixmap pixmap = 0;
    ::Picture picture = 0;
    ::Damage damage = 0;
    bool translucent = false;
    int outerWidth() const { return width + 2 * border; }
    int outerHeight() const { return height + 2 * border; }
  };

  void list();
  // The children of the root to leave out, and those of them that are
  // frames around a window to leave out.
  std::set<::Window> leftOutChildren(std::set<::Window>& frames) const;
  void readWallpaper();
  void releasePicture(Shown& shown);
  void release(Shown& shown);
  void releaseAll();
  void releaseCanvas();
  bool meetsLastArea(const Shown& shown) const;
  bool moved(const XConfigureEvent& event);

  ::Display* const display_;
  const ::Window root_;
  bool available_ = false;
  int damageEvent_ = 0;
  ::Atom wallpaperAtom_ = 0;
  std::vector<uint32_t> leftOut_;
  // Frames that hold a window to leave out: their insides are watched too.
  std::set<::Window> leftOutFrames_;
  // Bottom to top; listed anew after the root's children changed.
  std::vector<Shown> shown_;
  bool listed_ = false;
  // Windows mapped since the last listing: the server gave them new pixmaps.
  std::set<::Window> mapped_;
  ::Picture wallpaper_ = 0;
  ::Pixmap canvas_ = 0;
  ::Picture canvasPicture_ = 0;
  int canvasWidth_ = 0;
  int canvasHeight_ = 0;
  XRectangle lastArea_{};
};

}  // namespace platform::linux
