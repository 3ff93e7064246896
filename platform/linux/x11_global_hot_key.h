#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_hot_key.h"

typedef struct _XDisplay Display;

namespace platform::linux {

// The hot key as passive grabs of one key on the root window, on an X
// connection and a thread of its own. Control, option, shift and command
// are Control, Mod1, Shift and Mod4; each combination is grabbed four
// times, with and without NumLock and CapsLock, so that either lock
// leaves it working. A grab another client holds is refused with
// BadAccess (10), and then none of the four is kept.
class X11GlobalHotKey final : public platform::GlobalHotKey {
 public:
  // Nothing when the display cannot be opened.
  static std::shared_ptr<X11GlobalHotKey> open(const std::string& display);
  ~X11GlobalHotKey() override;
  X11GlobalHotKey(const X11GlobalHotKey&) = delete;
  X11GlobalHotKey& operator=(const X11GlobalHotKey&) = delete;

  int grab(uint32_t keyCode, uint32_t modifiers) override;
  void release() override;
  void setOnPress(std::function<void()> pressed) override;

 private:
  struct Held {
    unsigned key = 0;
    unsigned modifiers = 0;
    // The lock modifiers grabbed alongside, and their mask.
    std::vector<unsigned> variants;
    unsigned locks = 0;
  };
  X11GlobalHotKey(Display* display, int wakeRead, int wakeWrite);
  // Ungrabs what is held; with the lock held.
  void ungrabHeld();
  // The four (or, without NumLock, two) grabs of a combination; with
  // the lock held.
  Held variantsOf(unsigned key, unsigned modifiers);
  void wake();
  void run();
  // The presses of the held combination in the queue; with the lock held.
  int takePresses();

  std::mutex mutex_;  // every Xlib call on display_, held_ and pressed_
  Display* display_;
  unsigned long root_ = 0;
  std::optional<Held> held_;
  std::function<void()> pressed_;
  int wakeRead_;
  int wakeWrite_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::linux
