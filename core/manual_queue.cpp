#include "core/manual_queue.h"

#include <algorithm>

namespace tavrin {

namespace {
thread_local const void* currentQueue = nullptr;
}

double ManualTimeline::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

size_t ManualTimeline::pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(items_.begin(), items_.end(), [](const auto& entry) { return !entry.second.cancelled->load(); }));
}

void ManualTimeline::schedule(double at, const void* queue, std::function<void()> work,
                              std::shared_ptr<std::atomic<bool>> cancelled) {
  std::lock_guard lock(mutex_);
  items_.emplace(std::make_pair(std::max(at, now_), nextSeq_++), Item{queue, std::move(work), std::move(cancelled)});
}

const void* ManualTimeline::running() const { return currentQueue; }

void ManualTimeline::advance(double seconds) {
  std::unique_lock lock(mutex_);
  const double target = now_ + std::max(0.0, seconds);
  for (;;) {
    auto first = items_.begin();
    if (first == items_.end() || first->first.first > target) break;
    now_ = std::max(now_, first->first.first);
    Item item = std::move(first->second);
    items_.erase(first);
    if (item.cancelled->load()) continue;
    lock.unlock();
    const void* previous = currentQueue;
    currentQueue = item.queue;
    item.work();
    currentQueue = previous;
    lock.lock();
  }
  now_ = std::max(now_, target);
}

ManualQueue::ManualQueue(std::string label, std::shared_ptr<ManualTimeline> timeline)
    : label_(std::move(label)), timeline_(std::move(timeline)) {}

void ManualQueue::post(Work work) {
  timeline_->schedule(timeline_->now(), this, std::move(work), std::make_shared<std::atomic<bool>>(false));
}

TaskHandle ManualQueue::postAfter(double seconds, Work work) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  timeline_->schedule(timeline_->now() + std::max(0.0, seconds), this, std::move(work), cancelled);
  return TaskHandle(cancelled);
}

TaskHandle ManualQueue::every(double seconds, Work work) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const double interval = std::max(seconds, 1e-6);
  auto shared = std::make_shared<Work>(std::move(work));
  // Each run schedules the next one at a fixed cadence from the first due time.
  auto tick = std::make_shared<std::function<void(double)>>();
  std::weak_ptr<std::function<void(double)>> weakTick = tick;
  // Weakly: the scheduled item holds the tick, and the timeline holds the item.
  std::weak_ptr<ManualTimeline> weakTimeline = timeline_;
  *tick = [this, weakTimeline, cancelled, interval, shared, weakTick](double due) {
    auto self = weakTick.lock();
    auto timeline = weakTimeline.lock();
    if (!self || !timeline) return;
    timeline->schedule(
        due, this,
        [cancelled, shared, self, due, interval] {
          if (cancelled->load()) return;
          (*shared)();
          if (!cancelled->load()) (*self)(due + interval);
        },
        cancelled);
  };
  (*tick)(timeline_->now() + interval);
  // The closure chain keeps itself alive through the scheduled item; cancel
  // breaks the chain by not rescheduling.
  return TaskHandle(cancelled);
}

bool ManualQueue::isCurrent() const { return currentQueue == this; }

OnManualQueue::OnManualQueue(const ManualQueue& queue) : previous_(currentQueue) { currentQueue = &queue; }

OnManualQueue::~OnManualQueue() { currentQueue = previous_; }

}  // namespace tavrin
