#include "core/log_queue.h"

#include <chrono>

namespace tavrin {

bool LogQueue::push(std::string line, double time) {
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= maxLines_ || bytes_ + line.size() > maxBytes_) {
      ++dropped_;
      ++droppedTotal_;
      return false;
    }
    bytes_ += line.size();
    entries_.push_back({std::move(line), time, dropped_, false});
    dropped_ = 0;
  }
  changed_.notify_one();
  return true;
}

std::vector<LogQueue::Entry> LogQueue::take(double seconds) {
  std::unique_lock lock(mutex_);
  if (seconds > 0)
    changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                      [&] { return !entries_.empty() || dropped_ > 0 || woken_; });
  woken_ = false;
  std::vector<Entry> out(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
  entries_.clear();
  bytes_ = 0;
  if (dropped_ > 0) {
    out.push_back({{}, 0, dropped_, true});
    dropped_ = 0;
  }
  return out;
}

void LogQueue::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_one();
}

uint64_t LogQueue::dropped() const {
  std::lock_guard lock(mutex_);
  return droppedTotal_;
}

}  // namespace tavrin
