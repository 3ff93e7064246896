#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "platform/event_poster.h"
#include "platform/input_sources.h"

namespace platform::linux {

// Posts input events into an X display through the XTest extension.
//
// Pointer events become absolute motion and button presses (left 1, right 3,
// centre 2). Pixel scrolls become wheel button clicks (4 up, 5 down, 6 left,
// 7 right), one per `pixelsPerWheelStep` pixels, the remainder carried to the
// next scroll of the gesture.
//
// A key names a position on the keyboard the device shows: a JIS one when the
// event's keyboard type is KeyboardHardware::jisType, an ANSI one for
// ansiType, and with no type the kind of this display's keyboard. A key that
// shows a character, pressed alone or with shift, types that character: the
// key that types it in the group in force (the layout the user sees, of the
// several a map may hold) goes out, with the shift or AltGr that picks its
// level there, the way typed text finds its keys. With Ctrl, Alt or Super it
// is a shortcut: the key of its unshifted character, in the group in force or
// else in another group (programs match shortcuts across groups), goes out
// with the device's modifiers. Other keys go by the key symbol of their
// position. A character the group in force lacks goes out on its key of
// another group, with that group latched for the one key; one no group has,
// like a symbol the map does not have, is typed through a spare key code (one
// without symbols) mapped to it for the purpose, which types it in every
// group. The group the user locked is never changed. A spare is mapped anew only once the program in front has read the
// key typed on it (it answers a ping sent behind it; one that takes none is
// given a short pause), as a program looks keys up in the map as it is when it
// reads them. The map is read again after every change of keyboard or layout,
// and the group in force followed, so keys and text follow the layout in force
// when they are posted. Modifier flags are realised by pressing and releasing modifier
// keys around each event; the modifiers of flags-changed events stay down
// until a later one lifts them, while caps lock is applied around each key and
// put back. The keys 英数 (102) and かな (104) bring the input method into
// Latin or kana input with the keys it offers for that, when it offers any;
// keys that toggle its mode start from the mode they were last sent toward,
// so that one pressed before the method has shown the last one's effect
// does not undo it.
// The server does not repeat a key the device holds (the device sends its
// own repeats): a key's repeat goes off the first time the device holds it
// and comes back when the device has gone (deviceLeft) or the poster closes.
// Click counts and scroll phases have no X equivalent and are dropped here.
//
// Whether the program with the focus has taken in the keys is asked of it
// with a ping (_NET_WM_PING, where its window takes it) sent when the
// question is first put after them: its answer comes once it has read every
// event before the ping, and keysTakenIn() holds again from then.
class XTestEventPoster final : public platform::EventPoster {
 public:
  struct Options {
    double pixelsPerWheelStep = 40;
    double doubleClickInterval = 0.4;
    // The input source in use, asked on the posting thread when 英数 or かな
    // comes; without it those keys go out as they stand.
    std::function<std::optional<InputSourceInfo>()> inputSource = nullptr;
    // How many changes of mode the input method has shown so far; a mode
    // that keys of this poster toggled stands for the one shown until the
    // method has shown as many changes as it was sent toggles.
    std::function<uint64_t()> modeChangesShown = nullptr;
    // Time for the wait on those changes; the system's clock when none.
    tavrin::ClockPtr clock = nullptr;
    // Where the keys whose server repeat is off for the device are recorded,
    // and the guard program that gives them back when this process ends
    // without doing so (see X11KeyRepeat); empty: no record, no guard.
    std::filesystem::path repeatRecord = {};
    std::filesystem::path guard = {};
    // Asks the input method to show that it has handled `keys` keys the
    // program in front has read, and calls `then` (on any thread) when it
    // has, or when it cannot show it; none: nothing to ask. Spare key codes
    // are bound anew only after that (see X11SpareKeyCodes).
    std::function<void(size_t keys, std::function<void()> then)> keysHandled = nullptr;
  };
  // The longest wait for that answer.
  static constexpr double keysHandledPatience = 5.0;
  // How long a mode toggled by this poster stands while the method shows
  // nothing of it (the keys reached no program that hands them to it).
  static constexpr double modeShownPatience = 2.0;

  // Opens `displayName` ($DISPLAY when empty); none when the display cannot
  // be opened or lacks XTest.
  static std::shared_ptr<XTestEventPoster> open(const std::string& displayName, Options options);
  static std::shared_ptr<XTestEventPoster> open(const std::string& displayName = {}) {
    return open(displayName, Options{});
  }
  // Releases whatever this poster still holds down, gives the borrowed key
  // codes their empty mapping back and the keys their repeat. What a run
  // that was killed left bound is given back by the next run's open().
  ~XTestEventPoster() override;

  bool post(const InputEvent& event) override;
  std::optional<Point> pointerLocation() override;
  double doubleClickInterval() override;
  bool keysTakenIn() override;
  void keysOverdue() override;
  // Gives the spare key codes lent for the device's keys their empty mapping
  // back, once the program in front has read the keys typed on them, and the
  // keys the device held their repeat.
  void deviceLeft() override;

  struct Impl;
  explicit XTestEventPoster(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux
