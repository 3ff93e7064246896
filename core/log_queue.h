#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin {

// The lines on their way to the log's writer: bounded in lines and bytes.
// Whoever logs never waits here: a line that does not fit is dropped and
// counted, and the count travels with the next line that gets in (or is
// handed to the writer once the queue is empty), so the log says how many
// lines it lost and where.
class LogQueue {
 public:
  struct Entry {
    std::string line;
    double time = 0;  // wall seconds when it was logged
    // Lines dropped just before this one.
    uint64_t droppedBefore = 0;
    // Only a drop count: the lines dropped after the last line queued.
    bool countOnly = false;
    bool operator==(const Entry&) const = default;
  };

  LogQueue(size_t maxLines, size_t maxBytes) : maxLines_(maxLines), maxBytes_(maxBytes) {}

  // False when the line was dropped. Never waits for the reader.
  bool push(std::string line, double time);
  // Everything queued, in order, waiting at most `seconds` for something to
  // come (0: not at all). A drop count with no line after it ends the list.
  std::vector<Entry> take(double seconds);
  // Wakes a reader waiting in take().
  void wake();

  uint64_t dropped() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> entries_;
  size_t maxLines_;
  size_t maxBytes_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
  uint64_t droppedTotal_ = 0;
  bool woken_ = false;
};

}  // namespace tavrin
