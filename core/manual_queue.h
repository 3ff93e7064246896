#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "core/clock.h"
#include "core/queue.h"

namespace tavrin {

// Virtual time shared by any number of manual queues and clocks. advance()
// runs everything that falls due, across all its queues, in time order;
// work due at the same moment runs in posting order. Work posted while
// advancing runs too if it falls due within the advanced span.
class ManualTimeline : public std::enable_shared_from_this<ManualTimeline> {
 public:
  static std::shared_ptr<ManualTimeline> make(double start = 1000.0) {
    return std::shared_ptr<ManualTimeline>(new ManualTimeline(start));
  }

  double now() const;
  void advance(double seconds);
  // Runs all work that is due now, without moving time.
  void runDue() { advance(0); }
  // Number of items waiting (cancelled ones excluded).
  size_t pending() const;

  struct Entry;
  void schedule(double at, const void* queue, std::function<void()> work, std::shared_ptr<std::atomic<bool>> cancelled);
  const void* running() const;

 private:
  explicit ManualTimeline(double start) : now_(start) {}

  mutable std::mutex mutex_;
  double now_;
  uint64_t nextSeq_ = 0;
  struct Item {
    const void* queue;
    std::function<void()> work;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  std::map<std::pair<double, uint64_t>, Item> items_;
  bool advancing_ = false;
};

class ManualQueue final : public Queue {
 public:
  explicit ManualQueue(std::string label = "manual", std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make());
  static std::shared_ptr<ManualQueue> make(std::string label = "manual",
                                           std::shared_ptr<ManualTimeline> timeline = ManualTimeline::make()) {
    return std::make_shared<ManualQueue>(std::move(label), std::move(timeline));
  }

  void post(Work work) override;
  TaskHandle postAfter(double seconds, Work work) override;
  TaskHandle every(double seconds, Work work) override;
  const std::string& label() const override { return label_; }
  bool isCurrent() const override;

  void advance(double seconds) { timeline_->advance(seconds); }
  void runDue() { timeline_->runDue(); }
  double now() const { return timeline_->now(); }
  const std::shared_ptr<ManualTimeline>& timeline() const { return timeline_; }

 private:
  std::string label_;
  std::shared_ptr<ManualTimeline> timeline_;
};

// Makes the calling thread count as running `queue` while it lives, as a
// test does that plays the queue's own thread (a window's main thread) and
// calls what belongs to that queue directly. Work the timeline runs
// meanwhile still counts as its own queue's.
class OnManualQueue {
 public:
  explicit OnManualQueue(const ManualQueue& queue);
  ~OnManualQueue();
  OnManualQueue(const OnManualQueue&) = delete;
  OnManualQueue& operator=(const OnManualQueue&) = delete;

 private:
  const void* previous_;
};

// A clock that reads the virtual time of a timeline; the wall clock runs in
// step with it from a fixed start.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::shared_ptr<ManualTimeline> timeline, double wallStart = 1'800'000'000.0)
      : timeline_(std::move(timeline)), wallOffset_(wallStart - timeline_->now()) {}
  double uptime() const override { return timeline_->now(); }
  double now() const override { return timeline_->now() + wallOffset_; }

 private:
  std::shared_ptr<ManualTimeline> timeline_;
  double wallOffset_;
};

}  // namespace tavrin
