#pragma once

#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/shelf_window/shelf_panel_window.h"

class QTimer;
class QToolButton;

namespace qel::app {

class QtShelfPanelView;

// The clipboard window on Qt: a top-level window around the view, whose
// pin button ends the header's filter row; pinned, it asks to be kept above
// other windows. Closing only hides it. Its frame is the outer one, the
// window manager's title bar and borders included. GUI thread.
class QtShelfPanelWindow final : public ShelfPanelWindow {
 public:
  // A move or resize is reported once it has rested this long (ms).
  static constexpr int movedSettleMs = 400;

  static ShelfPanelWindowFactory factory();
  QtShelfPanelWindow(std::shared_ptr<ShelfPanelModel> model, ShelfPanelActions actions, ShelfPanelWindowEvents events);
  ~QtShelfPanelWindow() override;

  void setTitle(const std::string& title) override;
  void setPinned(bool pinned) override;
  void setFrame(const tavrin::Rect& frame) override;
  void setContentFrame(const tavrin::Rect& content) override;
  tavrin::Rect frame() const override;
  std::optional<tavrin::Rect> availableArea(std::optional<tavrin::Point> point) const override;
  void show(bool activate, bool overFullScreen) override;
  void close() override;
  bool visible() const override;
  bool isKey() const override;
  uint64_t windowNumber() const override;

  // The parts, for tests and screenshots.
  QWidget& widget() const;
  QtShelfPanelView& view() const { return *view_; }
  QToolButton& pinButton() const { return *pin_; }
  bool pinned() const { return pinned_; }

 private:
  class Frame;
  // Asks for the window flags of the pin and the full-screen showing; a
  // change re-shows a window on screen.
  void applyFlags();
  void paintPin();
  // Whether the window manager has put its frame around the window.
  bool framed() const;
  // Puts the window's outer frame, its title bar included, at `outer`
  // (a copy: it may be the place kept in placing_).
  void place(QRect outer);

  ShelfPanelWindowEvents events_;
  std::unique_ptr<Frame> frame_;
  QtShelfPanelView* view_ = nullptr;
  QToolButton* pin_ = nullptr;
  QTimer* settle_ = nullptr;
  bool pinned_ = false;
  bool overFullScreen_ = false;
  // The outer frame asked for before the window was framed.
  std::optional<QRect> placing_;
  // The place asked for is the content's, its size inside the frame (the
  // first placement): the frame's top left goes there, the frame around.
  bool placingContent_ = false;
};

}  // namespace qel::app
