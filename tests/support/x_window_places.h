#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/rect.h"

namespace tavrin::test {

// Where windows stand as the X server has them, asked on a connection of
// the test's own (apart from the code under test and its toolkit).
class XWindowPlaces {
 public:
  // Nothing when the display cannot be opened.
  static std::unique_ptr<XWindowPlaces> open(const std::string& display);
  ~XWindowPlaces();
  XWindowPlaces(const XWindowPlaces&) = delete;
  XWindowPlaces& operator=(const XWindowPlaces&) = delete;

  // The window in root coordinates; none while it is a child of the root
  // itself (not yet taken in by a tray or a window manager) or gone.
  std::optional<Rect> embedded(unsigned long window) const;
  // The window manager's frame around `window`: its ancestor just below the
  // root, borders included; the window itself where no one framed it.
  std::optional<Rect> outerFrame(unsigned long window) const;

 private:
  explicit XWindowPlaces(void* display) : display_(display) {}
  void* display_;
};

}  // namespace tavrin::test
