#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

// Programs that ask the X CLIPBOARD's owner for a target without pause, each
// on an X connection and a thread of its own: each asks, waits for the
// answer (at most a second) and asks again at once; with `waiting` false it
// asks again without waiting for any answer, eight requests in flight at
// most. Ended when it goes.
class XClipboardFlood {
 public:
  struct Script {
    size_t programs = 3;
    std::string target = "TARGETS";
    bool waiting = true;
  };
  XClipboardFlood(const std::string& display, Script script);
  ~XClipboardFlood();
  XClipboardFlood(const XClipboardFlood&) = delete;
  XClipboardFlood& operator=(const XClipboardFlood&) = delete;

  // Requests sent, and answers that named a property (refusals not counted).
  uint64_t asked() const { return asked_; }
  uint64_t answered() const { return answered_; }
  // Whether every program could open its connection.
  bool running() const { return opened_ == script_.programs; }

 private:
  void run();

  const std::string display_;
  const Script script_;
  std::atomic<bool> stop_ = false;
  std::atomic<size_t> opened_ = 0;
  std::atomic<size_t> failed_ = 0;
  std::atomic<uint64_t> asked_ = 0;
  std::atomic<uint64_t> answered_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::test
