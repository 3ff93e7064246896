#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

// One input event as an X client received it.
struct XInputRecord {
  enum class Type { keyPress, keyRelease, buttonPress, buttonRelease, motion };
  Type type = Type::motion;
  int x = 0;  // root coordinates
  int y = 0;
  unsigned button = 0;
  unsigned state = 0;  // modifier state before the event
  unsigned keycode = 0;
  uint32_t keysym = 0;  // as the client looked it up
  std::string text;     // what a key press types, UTF-8
};

// A small X client of the test's own: one window over the whole screen that
// holds the keyboard focus and records the key, button and motion events it
// receives, translated with the keyboard map as it is at that moment. It
// reads them only when asked to, and answers pings (_NET_WM_PING) as it
// reads.
class XInputRecorder {
 public:
  static constexpr unsigned shiftMask = 1;
  static constexpr unsigned lockMask = 2;
  static constexpr unsigned controlMask = 4;
  static constexpr unsigned mod1Mask = 8;
  static constexpr unsigned mod4Mask = 64;

  static std::unique_ptr<XInputRecorder> open(const std::string& display, std::string* error = nullptr);
  // The same as an ordinary window of class `windowClass` (in WM_CLASS),
  // which a window manager manages and makes active.
  static std::unique_ptr<XInputRecorder> openManaged(const std::string& display, const std::string& windowClass,
                                                     std::string* error = nullptr);
  ~XInputRecorder();
  XInputRecorder(const XInputRecorder&) = delete;
  XInputRecorder& operator=(const XInputRecorder&) = delete;

  // Reads events until `done` holds for what was recorded, at most `seconds`.
  bool waitFor(const std::function<bool(const std::vector<XInputRecord>&)>& done, double seconds = 10);
  // Reads the events that have arrived after a round trip to the server.
  void drain();
  const std::vector<XInputRecord>& records() const { return records_; }
  unsigned long window() const;
  void clear() { records_.clear(); }
  // The text of all key presses so far.
  std::string typedText() const;
  std::vector<XInputRecord> ofType(XInputRecord::Type type) const;
  // Whether the server repeats this key by itself while it is held.
  bool autoRepeats(unsigned keycode) const;

  struct State;

 private:
  explicit XInputRecorder(std::unique_ptr<State> state);
  static std::unique_ptr<XInputRecorder> openWindow(const std::string& display, const std::string* windowClass,
                                                    std::string* error);
  void readPending();

  std::unique_ptr<State> state_;
  std::vector<XInputRecord> records_;
};

}  // namespace tavrin::test
