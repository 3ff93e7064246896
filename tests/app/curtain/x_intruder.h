#pragma once

#include <string>

namespace tavrin::test {

// Another program of the session, on a connection of the test's own: it
// unmaps, moves, resizes and destroys other programs' windows, maps and
// raises an override-redirect window of its own, takes the screen's
// compositing overlay and the compositing manager's part, and reads what a person
// sees. Every request is synced before the call returns.
class XIntruder {
 public:
  explicit XIntruder(const std::string& display);
  ~XIntruder();
  XIntruder(const XIntruder&) = delete;
  XIntruder& operator=(const XIntruder&) = delete;

  bool ok() const { return display_ != nullptr; }
  void unmap(unsigned long window);
  void moveResize(unsigned long window, int x, int y, int width, int height);
  void move(unsigned long window, int x, int y);
  void resize(unsigned long window, int width, int height);
  void destroy(unsigned long window);
  // A red override-redirect window, mapped above everything.
  unsigned long redOverlay(int x, int y, int width, int height);
  void raise(unsigned long window);
  // The screen's compositing overlay window, held and painted red; let go
  // (and so unmapped when nobody else holds it) by releaseOverlay().
  unsigned long paintOverlay();
  void releaseOverlay();
  // Holds the screen's compositing-manager selection, as a compositing
  // manager does, or lets it go.
  void claimCompositing(bool claim);
  // The pixel a person sees at (x, y), as 0xRRGGBB.
  unsigned long at(int x, int y);
  // Whether the window is viewable at exactly this frame, with no other
  // viewable window above it.
  bool whole(unsigned long window, int x, int y, int width, int height);

 private:
  void* display_;
  unsigned long selectionOwner_ = 0;
};

}  // namespace tavrin::test
