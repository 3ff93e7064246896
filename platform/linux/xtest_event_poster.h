#pragma once

#include <memory>
#include <string>

#include "platform/event_poster.h"

namespace platform::linux {

// Posts input events into an X display through the XTest extension.
//
// Pointer events become absolute motion and button presses (left 1, right 3,
// centre 2). Pixel scrolls become wheel button clicks (4 up, 5 down, 6 left,
// 7 right), one per `pixelsPerWheelStep` pixels, the remainder carried to the
// next scroll of the gesture. Keys go by key symbol: a virtual key code is
// looked up in the key symbol table, and a symbol the keyboard map does not
// have, like every character of typed text that it lacks, is typed through a
// spare key code (one without symbols) mapped to it for the purpose. The
// map is read again after every change of keyboard or layout, so keys and
// text follow the layout in force when they are posted. Modifier
// flags are realised by pressing and releasing modifier keys around each
// event; the modifiers of flags-changed events stay down until a later one
// lifts them, while caps lock is applied around each key and put back.
// Click counts, scroll phases and keyboard types have no X
// equivalent and are dropped here.
class XTestEventPoster final : public platform::EventPoster {
 public:
  struct Options {
    double pixelsPerWheelStep = 40;
    double doubleClickInterval = 0.4;
  };

  // Opens `displayName` ($DISPLAY when empty); none when the display cannot
  // be opened or lacks XTest.
  static std::shared_ptr<XTestEventPoster> open(const std::string& displayName, Options options);
  static std::shared_ptr<XTestEventPoster> open(const std::string& displayName = {}) {
    return open(displayName, Options{});
  }
  // Releases whatever this poster still holds down and gives the borrowed key
  // codes their empty mapping back.
  ~XTestEventPoster() override;

  bool post(const InputEvent& event) override;
  std::optional<Point> pointerLocation() override;
  double doubleClickInterval() override;

  struct Impl;
  explicit XTestEventPoster(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux
