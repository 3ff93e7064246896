#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/guide/first_run_guide_model.h"

namespace qel::app {

// The guide's window as its controller sees it: made when the guide opens,
// showing the pages of one model, kept out of the screen capture while it
// lives. Main thread.
class GuideWindow {
 public:
  struct Handlers {
    // The window is closing: `byPerson` when the person closed it (its close
    // button), false when close() was called. Called once; the window may
    // be dropped from within it.
    std::function<void(bool byPerson)> closing;
  };
  virtual ~GuideWindow() = default;
  // Brings the application forward and makes the window key and front.
  virtual void bringToFront() = 0;
  // Closes the window; its closing handler runs (byPerson false).
  virtual void close() = 0;
  // The window's number, for questions asked over it; 0 while it has none.
  virtual uint64_t windowNumber() const { return 0; }
};

// The capture's registry of our own windows kept out of the picture.
struct GuideWindowCapture {
  // Keeps the window out; `done` once the capture leaves it out.
  std::function<void(uint32_t window, std::function<void()> done)> hide;
  std::function<void(uint32_t window)> forget;
};

// Makes the window over a model: Qt in the application, a stand-in in tests.
using GuideWindowMaker =
    std::function<std::shared_ptr<GuideWindow>(std::shared_ptr<FirstRunGuideModel>, GuideWindow::Handlers)>;

}  // namespace qel::app
