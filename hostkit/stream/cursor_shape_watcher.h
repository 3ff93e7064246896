#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/queue.h"
#include "hostkit/stream/cursor_shape.h"
#include "platform/cursor_source.h"

namespace qel {

// Looks at the system cursor 20 times a second on the main queue and reports
// a CursorShape whenever the picture changes. The PNG is made only for a new
// identifier; a look at a cursor object already seen costs nothing more
// than asking for it.
class CursorShapeWatcher : public std::enable_shared_from_this<CursorShapeWatcher> {
 public:
  static constexpr double interval = 0.05;
  using Handler = std::function<void(const CursorShape&)>;

  static std::shared_ptr<CursorShapeWatcher> make(std::shared_ptr<platform::CursorSource> source,
                                                  tavrin::QueuePtr main) {
    return std::shared_ptr<CursorShapeWatcher>(new CursorShapeWatcher(std::move(source), std::move(main)));
  }

  ~CursorShapeWatcher() { timer_.cancel(); }

  // From any thread. Replaces an earlier start; the current shape is
  // reported at once, then every change. `handler` runs on the main queue.
  void start(Handler handler);
  // From any thread.
  void stop();

 private:
  CursorShapeWatcher(std::shared_ptr<platform::CursorSource> source, tavrin::QueuePtr main)
      : source_(std::move(source)), main_(std::move(main)) {}
  void check();

  std::shared_ptr<platform::CursorSource> source_;
  tavrin::QueuePtr main_;
  // Main queue only:
  tavrin::TaskHandle timer_;
  platform::CursorSource::Following following_;
  Handler handler_;
  std::optional<std::string> lastKey_;
  // The cursor object whose picture has the identifier `lastKey_`.
  std::shared_ptr<const platform::CursorImage> lastCursor_;
};

}  // namespace qel
