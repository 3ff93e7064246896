#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/clock.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/session/throttled_line.h"
#include "hostkit/stream/video_pipeline.h"
#include "platform/capture_backend.h"
#include "platform/display_services.h"

namespace qel {

// Moves a running single-display stream to the display the selection shows,
// in place: a new filter and configuration for the same stream, the same
// encoder when the size stays, and a key frame so the device's picture
// starts cleanly. Far cheaper than a restart, which a flood of switches from
// a device would otherwise cause.
//
// Its steps run on the worker queue: the public call only posts, and every
// completion of the capture framework comes back there. A switch carries the
// owner's ticket, and the owner takes the new display only while that
// ticket and stream are still its running ones, so a switch that outlives
// a restart or stop changes nothing.
class DisplaySwitch : public std::enable_shared_from_this<DisplaySwitch> {
 public:
  using StreamPtr = std::shared_ptr<platform::CaptureStream>;

  // What the stream carries once it shows the new display.
  struct Adopted {
    tavrin::StreamConfig config;
    bool sound = false;
    // The new display has the pixel size of the one shown before.
    bool sameSize = false;
  };

  // The capture whose stream moves; called on the worker queue, held weakly.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The filter showing `display`, leaving out the windows kept hidden.
    virtual platform::ContentFilter filter(const platform::ShareableDisplay& display,
                                           const platform::ShareableContent& content) const = 0;
    // The stream shows `filter` at `pixels` from now on; nothing when it is
    // no longer the running stream of `ticket`.
    virtual std::optional<Adopted> adopt(int64_t ticket, const StreamPtr& stream, const platform::ContentFilter& filter,
                                         std::pair<int, int> pixels) = 0;
    // The pointer is followed over `bounds`, for a picture `width` wide.
    virtual void watchPointer(const tavrin::Rect& bounds, int width) = 0;
  };

  struct Services {
    tavrin::QueuePtr worker;
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::CaptureBackend> backend;
    std::shared_ptr<DisplaySelection> selection;
    std::shared_ptr<platform::DisplayServices> displays;
    std::shared_ptr<VideoPipeline> pipeline;
  };
  using Done = std::function<void(bool switched)>;

  static std::shared_ptr<DisplaySwitch> make(Services services, std::weak_ptr<Owner> owner);

  // Moves `stream`, running under the owner's `ticket`, to the selected
  // display; `done` runs once, on the worker queue, true once the stream
  // shows it.
  void run(StreamPtr stream, int64_t ticket, Done done);

 private:
  struct Job {
    StreamPtr stream;
    int64_t ticket = 0;
    Done done;
  };
  using JobPtr = std::shared_ptr<Job>;

  DisplaySwitch(Services services, std::weak_ptr<Owner> owner);

  // Runs `step` on the worker queue; the switch ends unswitched when this
  // object is gone by then.
  template <class Step>
  void onWorker(JobPtr job, Step step);
  void withContent(const JobPtr& job, platform::ShareableContent content);
  void applyConfiguration(const JobPtr& job, platform::StreamConfiguration configuration, std::pair<int, int> size);
  static void failed(const Job& job, const platform::CaptureError& error);

  Services services_;
  std::weak_ptr<Owner> owner_;
  // A device's flood of switches makes a few lines.
  ThrottledLine switchLine_{services_.worker, services_.clock, "display switches", 1, 5};
};

}  // namespace qel
