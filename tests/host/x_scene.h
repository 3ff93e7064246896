#pragma once

#include <memory>
#include <string>

#include "platform/png_codec.h"

namespace tavrin::test {

struct RGB {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// A connection of a test's own to an X server: a red window it can move,
// the root window's pixels as a person sees them, and keys pressed on
// Xvfb's own keyboard (not the XTest device).
class XScene {
 public:
  explicit XScene(const std::string& display);
  ~XScene();
  XScene(const XScene&) = delete;
  XScene& operator=(const XScene&) = delete;

  bool ok() const { return display_ != nullptr; }
  // The red window, 160 x 120 at (100, 100) from the start, above the
  // windows made before it.
  void moveRed(int x, int y);
  // Brings the red window above every other window.
  void raiseRed();
  RGB at(int x, int y);
  // Pixels with a bright red channel in a band 80 pixels high across the
  // middle of the area (`left`, `width`) of a screen `height` high.
  int brightIn(int left, int width, int height);
  platform::RGBABitmap root(int width, int height);
  // Presses and releases the key on "Xvfb keyboard"; false when the server
  // refused it (the device is switched off).
  bool pressOnXvfbKeyboard(const std::string& keysym);

 private:
  void* display_;
  unsigned long red_ = 0;
};

}  // namespace tavrin::test
