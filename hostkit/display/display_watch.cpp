#include "hostkit/display/display_watch.h"

namespace qel {

std::shared_ptr<DisplayWatch> DisplayWatch::make(tavrin::QueuePtr queue,
                                                 std::shared_ptr<platform::DisplayServices> displays,
                                                 std::function<void()> onChange) {
  return std::shared_ptr<DisplayWatch>(new DisplayWatch(std::move(queue), std::move(displays), std::move(onChange)));
}

DisplayWatch::~DisplayWatch() { stop(); }

void DisplayWatch::start() {
  std::weak_ptr<DisplayWatch> weak = weak_from_this();
  queue_->post([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->last_ = self->read();
    std::lock_guard lock(self->handles_);
    self->timer_.cancel();
    self->timer_ = self->queue_->every(lookInterval, [weak] {
      if (auto self = weak.lock()) self->look();
    });
  });
}

void DisplayWatch::stop() {
  std::lock_guard lock(handles_);
  timer_.cancel();
  settle_.cancel();
}

void DisplayWatch::lookNow() {
  queue_->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->handles_);
      if (self->timer_.cancelled()) return;  // not started, or stopped
    }
    self->look();
  });
}

DisplayWatch::Layout DisplayWatch::read() const {
  if (!displays_) return std::nullopt;
  const auto ids = displays_->onlineDisplays();
  if (!ids) return std::nullopt;
  std::vector<Display> layout;
  for (const auto id : *ids) layout.push_back({id, displays_->bounds(id), displays_->mirrorSource(id)});
  return layout;
}

void DisplayWatch::look() {
  auto now = read();
  // An unreadable list is no news: the next look tells.
  if (!now || now == last_) return;
  last_ = std::move(now);
  std::weak_ptr<DisplayWatch> weak = weak_from_this();
  std::lock_guard lock(handles_);
  if (timer_.cancelled()) return;  // stopped meanwhile
  settle_.cancel();
  settle_ = queue_->postAfter(settleTime, [weak] {
    auto self = weak.lock();
    if (self && self->onChange_) self->onChange_();
  });
}

}  // namespace qel
