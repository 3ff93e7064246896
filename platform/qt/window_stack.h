#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>

#include "core/rect.h"

struct xcb_connection_t;

namespace platform::qt {

// The top-level windows of the X display Qt runs on, through Qt's own
// connection: tells when one was mapped, unmapped, moved, resized,
// restacked, reparented or destroyed, says where one stands, and puts one
// back in place whatever Qt believes of it (a change made by another
// program leaves Qt's idea of its own window stale), and tells when the
// screen's compositing overlay lies over everything. Where Qt runs on no X
// display (offscreen) it is unavailable: it tells nothing and knows no
// window. After the QApplication is made; GUI thread.
class WindowStack {
 public:
  // Holds a watch; dropping it ends the watch.
  class Watch {
   public:
    virtual ~Watch() = default;
  };
  struct Standing {
    bool viewable = false;
    tavrin::Rect frame;
    // No other viewable window lies above any part of it.
    bool uppermost = false;
    // The screen's compositing overlay is mapped while no compositing
    // manager holds the screen: another program draws over every window, and
    // no raise puts one above it.
    bool overlaid = false;
  };

  WindowStack();
  ~WindowStack();
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  bool available() const { return connection_ != nullptr; }
  // Calls `changed` once per turn of the event loop in which top-level
  // windows changed, while the watch lives.
  std::unique_ptr<Watch> watch(std::function<void()> changed);
  // Where `window` stands now; windows in `alongside` (the caller's others)
  // do not count as lying above it. Nothing when it cannot be told.
  std::optional<Standing> standing(uint32_t window, const std::set<uint32_t>& alongside);
  void map(uint32_t window);
  void place(uint32_t window, const tavrin::Rect& frame);
  void raise(uint32_t window);

 private:
  class Filter;
  using Watchers = std::list<std::function<void()>>;
  void tell();
  // Learns the number of the screen's compositing overlay window.
  void findOverlay();
  bool overlaid();

  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
  // The compositing overlay window (0: the server has none), and the
  // selection a compositing manager of the screen holds.
  uint32_t overlay_ = 0;
  uint32_t managerSelection_ = 0;
  std::unique_ptr<Filter> filter_;
  std::shared_ptr<Watchers> watchers_ = std::make_shared<Watchers>();
};

}  // namespace platform::qt
