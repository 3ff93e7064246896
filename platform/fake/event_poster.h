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

 private:
  mutable std::mutex mutex_;
  std::vector<InputEvent> events_;
  std::optional<Point> pointer_;
  bool follows_ = true;
  double doubleClickInterval_ = 0.5;
  std::function<bool(const InputEvent&)> refuse_;
  std::function<void(const InputEvent&)> onPost_;
};

}  // namespace platform::fake
