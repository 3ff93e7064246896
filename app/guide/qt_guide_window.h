#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/guide/guide_window.h"
#include "core/clock.h"

namespace qel::app {

class FirstRunGuideView;

// The guide's window on screen: 520 × 540, fixed, titled "Tavrin Veru", on
// the guide's ground, dragged by its background. It is kept out of the
// screen capture: its X window is named to the capture before it first
// shows, and forgotten once it closes.
class QtGuideWindow final : public GuideWindow {
 public:
  using Capture = GuideWindowCapture;

  static GuideWindowMaker maker(Capture capture, tavrin::ClockPtr clock);

  QtGuideWindow(std::shared_ptr<FirstRunGuideModel> model, Handlers handlers, Capture capture, tavrin::ClockPtr clock);
  ~QtGuideWindow() override;

  void bringToFront() override;
  void close() override;

  QWidget* widget() const;
  FirstRunGuideView* view() const;
  // The X window kept out of the capture.
  uint64_t windowNumber() const override { return number_; }

 private:
  class Window;
  // Shared with the capture's answer, which may come after the window went.
  struct Showing {
    QPointer<Window> window;
    uint32_t number = 0;
    bool leftOut = false;
    bool wanted = false;
    bool forgotten = false;
    // Centred once, before its first show.
    bool placed = false;
    void showIfReady();
  };
  std::shared_ptr<Showing> showing_;
  Capture capture_;
  uint32_t number_ = 0;
};

}  // namespace qel::app
