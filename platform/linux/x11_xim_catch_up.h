#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::linux {

// Finds out when an input method's XIM server has handled the keys the
// program in front has forwarded to it. A program reading keys through XIM
// hands each one to the server on the X connection and reads on; the server
// reads them in order from its own connection, and while it waits for the
// program's acknowledgement of a key it gave back, it keeps the ones behind
// it. So: a request to the server's selection (which it answers in its event
// loop, behind what the program forwarded before), then a ping of the
// program in front (answered once it has read what the server gave back and
// acknowledged it), one pair for each step the server may still owe; each
// pair moves a server that holds keys on by one at least.
//
// Its own X connection and thread; nothing is asked of the caller's.
class X11XimCatchUp {
 public:
  // The XIM server named `server` ("fcitx" for "@server=fcitx") on
  // `display` ($DISPLAY when empty). Nothing is opened before the first ask.
  X11XimCatchUp(std::string display, std::string server);
  ~X11XimCatchUp();
  X11XimCatchUp(const X11XimCatchUp&) = delete;
  X11XimCatchUp& operator=(const X11XimCatchUp&) = delete;

  // Calls `then` on this object's thread after `steps` pairs (at least one);
  // after fewer when the display cannot be opened, the server's selection
  // has no owner, the program in front takes no pings, either does not
  // answer within `patience`, or all took `overallPatience`. Called at once
  // on the caller's thread when the object is ending, and from its
  // destructor for asks still waiting. Any thread.
  void after(size_t steps, std::function<void()> then);

  // The longest wait for one answer, and for all of one call's.
  static constexpr double patience = 1.0;
  static constexpr double overallPatience = 4.0;

  struct Connection;

 private:
  void run();
  void catchUp(Connection& connection, size_t steps);

  const std::string display_;
  const std::string server_;
  // Wakes the thread's wait for an answer when the object ends.
  const int wake_;
  std::mutex mutex_;
  std::condition_variable asked_;
  bool stopping_ = false;
  struct Ask {
    size_t steps;
    std::function<void()> then;
  };
  std::deque<Ask> asks_;
  // Started at the first ask.
  std::thread worker_;
};

}  // namespace platform::linux
