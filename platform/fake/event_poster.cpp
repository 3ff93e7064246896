#include "platform/fake/event_poster.h"

#include <utility>

namespace platform::fake {

namespace {

bool isPointerEvent(EventKind kind) {
  return kind != EventKind::keyDown && kind != EventKind::keyUp && kind != EventKind::flagsChanged &&
         kind != EventKind::scrollWheel;
}

}  // namespace

bool EventPoster::post(const InputEvent& event) {
  std::function<void(const InputEvent&)> onPost;
  {
    std::lock_guard lock(mutex_);
    if (refuse_ && refuse_(event)) return false;
    events_.push_back(event);
    if (follows_ && isPointerEvent(event.kind)) pointer_ = event.location;
    if (readsWhenTold_ && !givenUp_ && !isPointerEvent(event.kind) && event.kind != EventKind::scrollWheel)
      unread_ = true;
    onPost = onPost_;
  }
  if (onPost) onPost(event);
  return true;
}

std::optional<Point> EventPoster::pointerLocation() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

double EventPoster::doubleClickInterval() {
  std::lock_guard lock(mutex_);
  return doubleClickInterval_;
}

bool EventPoster::keysTakenIn() {
  std::lock_guard lock(mutex_);
  return !unread_;
}

void EventPoster::keysOverdue() {
  std::lock_guard lock(mutex_);
  ++overdue_;
  unread_ = false;
  givenUp_ = true;
}

void EventPoster::setReadsKeysWhenTold(bool told) {
  std::lock_guard lock(mutex_);
  readsWhenTold_ = told;
}

void EventPoster::readKeys() {
  std::lock_guard lock(mutex_);
  unread_ = false;
  givenUp_ = false;
}

int EventPoster::overdueCount() const {
  std::lock_guard lock(mutex_);
  return overdue_;
}

std::vector<InputEvent> EventPoster::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<InputEvent> EventPoster::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(events_, {});
}

size_t EventPoster::count() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

void EventPoster::setPointer(std::optional<Point> point) {
  std::lock_guard lock(mutex_);
  pointer_ = point;
}

void EventPoster::setFollowsEvents(bool follow) {
  std::lock_guard lock(mutex_);
  follows_ = follow;
}

void EventPoster::setDoubleClickInterval(double seconds) {
  std::lock_guard lock(mutex_);
  doubleClickInterval_ = seconds;
}

void EventPoster::setRefuse(std::function<bool(const InputEvent&)> refuse) {
  std::lock_guard lock(mutex_);
  refuse_ = std::move(refuse);
}

void EventPoster::setOnPost(std::function<void(const InputEvent&)> onPost) {
  std::lock_guard lock(mutex_);
  onPost_ = std::move(onPost);
}

}  // namespace platform::fake
