#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

// Programs that paste: each on an X connection and a thread of its own,
// with one window or more, each window asking the X CLIPBOARD's owner once
// for a target and reading the answer whole, in steps where it comes so
// (INCR), as a program that pastes reads it. All ask at once, at ask().
class XClipboardAskers {
 public:
  struct Script {
    size_t programs = 100;
    size_t windowsEach = 1;
    std::string target = "image/png";
    // How long a window waits for its answer and its last step.
    double seconds = 10;
  };
  struct Answer {
    enum class Outcome {
      // Nothing came in time.
      unanswered,
      // A notice with no property.
      refused,
      // The bytes, whole.
      whole,
      // A transfer in steps that stopped before its empty last step.
      cut,
    };
    Outcome outcome = Outcome::unanswered;
    std::string bytes;
    // From the ask to the first answer.
    double seconds = 0;
  };

  XClipboardAskers(const std::string& display, Script script);
  ~XClipboardAskers();
  XClipboardAskers(const XClipboardAskers&) = delete;
  XClipboardAskers& operator=(const XClipboardAskers&) = delete;

  // Whether every program has its connection and windows.
  bool ready() const { return opened_ == script_.programs; }
  // Every window asks at once; each window's answer, once all came or
  // their time ran out.
  std::vector<Answer> ask();

 private:
  void run(size_t program);

  const std::string display_;
  const Script script_;
  std::atomic<size_t> opened_ = 0;
  std::atomic<size_t> failed_ = 0;
  std::atomic<size_t> finished_ = 0;
  std::mutex mutex_;
  std::condition_variable go_;
  bool asked_ = false;
  bool ending_ = false;
  std::vector<Answer> answers_;
  std::vector<std::thread> threads_;
};

}  // namespace tavrin::test
