#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tavrin {

// Cancels delayed or repeating work. Copies share one flag; dropping every copy
// does not cancel (the work still runs), calling cancel() does.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<std::atomic<bool>> cancelled, std::function<void()> onCancel = {})
      : cancelled_(std::move(cancelled)), onCancel_(std::make_shared<std::function<void()>>(std::move(onCancel))) {}

  void cancel() {
    if (!cancelled_ || cancelled_->exchange(true)) return;
    if (onCancel_ && *onCancel_) (*onCancel_)();
  }
  bool cancelled() const { return !cancelled_ || cancelled_->load(); }
  bool valid() const { return cancelled_ != nullptr; }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<std::function<void()>> onCancel_;
};

// A serial queue: work posted to one queue never runs two items at once and
// runs in posting order (delayed work in order of its due time).
class Queue {
 public:
  using Work = std::function<void()>;
  virtual ~Queue() = default;

  virtual void post(Work work) = 0;
  // As post, for a caller that hands work on and returns at once: where the
  // caller runs on a thread that this queue shares, that thread takes the
  // work up once the caller's item ends instead of waking another thread (a
  // stream of small hand-overs then costs no wake-up each). Never for a
  // caller that goes on working long after, or that waits for the work.
  virtual void postNext(Work work) { post(std::move(work)); }
  // Runs once after `seconds`; a negative delay counts as zero.
  virtual TaskHandle postAfter(double seconds, Work work) = 0;
  // Runs every `seconds`, the first time one interval from now.
  virtual TaskHandle every(double seconds, Work work) = 0;

  virtual const std::string& label() const = 0;
  // True while the calling thread is running an item of this queue.
  virtual bool isCurrent() const = 0;
};

using QueuePtr = std::shared_ptr<Queue>;

}  // namespace tavrin
