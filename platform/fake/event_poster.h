#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/event_poster.h"

namespace platform::fake {

// Records every posted event. A test scripts where the system's pointer is,
// the double-click interval, and which events the system refuses to make.
class EventPoster final : public platform::EventPoster {
 public:
  bool post(const InputEvent& event) override;
  std::optional<Point> pointerLocation() override;
  double doubleClickInterval() override;
  bool keysTakenIn() override;
  void keysOverdue() override;

  // The events posted so far, oldest first.
  std::vector<InputEvent> events() const;
  // Returns the events posted so far and forgets them.
  std::vector<InputEvent> take();
  size_t count() const;

  // The system pointer. By default it follows every posted pointer event at
  // once; with follow false it stays where it was set (a lagging system).
  void setPointer(std::optional<Point> point);
  void setFollowsEvents(bool follow);
  void setDoubleClickInterval(double seconds);
  // Events for which `refuse` is true are not made (post returns false).
  void setRefuse(std::function<bool(const InputEvent&)> refuse);
  // Called after each event was recorded, on the posting thread.
  void setOnPost(std::function<void(const InputEvent&)> onPost);
  // A program in front that reads keys only when a test says so: after each
  // key event, keysTakenIn() is false until readKeys(); once keysOverdue()
  // gave up on it, true until it reads again. Off by default.
  void setReadsKeysWhenTold(bool told);
  void readKeys();
  // How often keysOverdue() was called.
  int overdueCount() const;

 private:
  mutable std::mutex mutex_;
  std::vector<InputEvent> events_;
  std::optional<Point> pointer_;
  bool follows_ = true;
  double doubleClickInterval_ = 0.5;
  std::function<bool(const InputEvent&)> refuse_;
  std::function<void(const InputEvent&)> onPost_;
  bool readsWhenTold_ = false;
  bool unread_ = false;
  bool givenUp_ = false;
  int overdue_ = 0;
};

}  // namespace platform::fake
