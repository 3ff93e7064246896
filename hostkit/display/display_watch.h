#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/queue.h"
#include "core/rect.h"
#include "platform/display_services.h"

namespace qel {

// Notices when this machine's displays change: one added or taken away,
// moved, resized or mirrored. It reads the system's display list on its
// queue twice a second rather than waiting for a notification, because
// not every change sends one (a monitor defined by hand on X11 comes and
// goes without an event). A burst of changes is reported once, when the
// list has held still for 0.8 s.
class DisplayWatch : public std::enable_shared_from_this<DisplayWatch> {
 public:
  static constexpr double lookInterval = 0.5;
  static constexpr double settleTime = 0.8;

  // Watches from start() until stop(); `onChange` runs on `queue`.
  static std::shared_ptr<DisplayWatch> make(tavrin::QueuePtr queue, std::shared_ptr<platform::DisplayServices> displays,
                                            std::function<void()> onChange);
  ~DisplayWatch();
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;

  // Any thread. The list as it is at the start counts as no change.
  void start();
  void stop();
  // Looks at the list now rather than at the next turn (someone heard of a
  // change); a change is reported as any other. Any thread.
  void lookNow();

 private:
  struct Display {
    platform::DisplayID id = 0;
    tavrin::Rect bounds;
    platform::DisplayID mirrors = 0;
    bool operator==(const Display&) const = default;
  };
  using Layout = std::optional<std::vector<Display>>;

  DisplayWatch(tavrin::QueuePtr queue, std::shared_ptr<platform::DisplayServices> displays,
               std::function<void()> onChange)
      : queue_(std::move(queue)), displays_(std::move(displays)), onChange_(std::move(onChange)) {}
  Layout read() const;
  void look();

  tavrin::QueuePtr queue_;
  std::shared_ptr<platform::DisplayServices> displays_;
  std::function<void()> onChange_;
  // Touched on the queue only, but for the handles, which stop() may cancel
  // from any thread.
  Layout last_;
  std::mutex handles_;
  tavrin::TaskHandle timer_;
  tavrin::TaskHandle settle_;
};

}  // namespace qel
