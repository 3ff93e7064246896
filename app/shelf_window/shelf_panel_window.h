#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/shelf_window/shelf_panel_view.h"
#include "core/rect.h"

namespace qel::app {

class ShelfPanelModel;

// What the clipboard window tells its host. Main queue.
struct ShelfPanelWindowEvents {
  // The user closed it (it is only hidden).
  std::function<void()> closed;
  // The pin button was pressed.
  std::function<void()> pinPressed;
  // It was moved or resized by the user: its new frame.
  std::function<void(const tavrin::Rect& frame)> moved;
};

// The clipboard window around the view: a top-level window with a title,
// a pin button and the keep-above hint. The host decides where it goes
// and when it shows; the window only does it. Main queue.
class ShelfPanelWindow {
 public:
  virtual ~ShelfPanelWindow() = default;
  virtual void setTitle(const std::string& title) = 0;
  // Pinned: kept above other windows, the pin button on.
  virtual void setPinned(bool pinned) = 0;
  // Places the window (its outer frame, in points, y downwards).
  virtual void setFrame(const tavrin::Rect& frame) = 0;
  // Places the window by what is inside the window manager's frame: the
  // first placement, whose size is the content's own.
  virtual void setContentFrame(const tavrin::Rect& content) { setFrame(content); }
  virtual tavrin::Rect frame() const = 0;
  // The usable area of the screen that holds `point` (of the primary screen
  // without one); none without a screen.
  virtual std::optional<tavrin::Rect> availableArea(std::optional<tavrin::Point> point) const = 0;
  // Puts it on screen and in front; with `activate` it also takes the focus.
  // `overFullScreen` keeps it above a full-screen window in front.
  virtual void show(bool activate, bool overFullScreen) = 0;
  // Takes it off the screen, as the user's close does (closed is called).
  virtual void close() = 0;
  virtual bool visible() const = 0;
  // Whether it has the keyboard focus.
  virtual bool isKey() const = 0;
  // Its X window number, for dialogs that sit on it; 0 while it has none.
  virtual uint64_t windowNumber() const { return 0; }
};

using ShelfPanelWindowFactory = std::function<std::unique_ptr<ShelfPanelWindow>(
    std::shared_ptr<ShelfPanelModel>, ShelfPanelActions, ShelfPanelWindowEvents)>;

}  // namespace qel::app
