#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "hostkit/session/display_selection.h"
#include "hostkit/stream/mosaic_composer.h"
#include "platform/capture_backend.h"
#include "platform/display_services.h"

namespace qel {

// What a start sets up: one stream per display, in the order of the picture.
struct CapturePlan {
  struct Stream {
    platform::ContentFilter filter;
    platform::StreamConfiguration configuration;
    platform::DisplayID display = 0;
    bool withSound = false;
  };
  std::vector<Stream> streams;
  tavrin::StreamConfig config;
  // Whether the first stream carries sound.
  bool sound = false;
  // The pixels captured, and the size of the picture sent.
  std::pair<int, int> nativeSize{0, 0};
  std::pair<int, int> outputSize{0, 0};
  // Where the pointer is followed, in global display coordinates.
  tavrin::Rect pointerBounds;
  // Several displays: their composer; one display: nothing.
  std::shared_ptr<MosaicComposer> mosaic;
  // Logged once every stream runs; empty: nothing.
  std::string shown;
};

// The start of a screen capture: reads what can be captured (waiting a
// moment for a fresh fit's virtual display to be listed), plans one stream
// for the shown display or one per display side by side, has the owner make
// and install them, and starts them one after the other.
//
// All its state lives on the worker queue: the public calls only post, and
// every completion of the capture framework comes back to that queue before
// it is looked at. Each start carries the owner's ticket; a newer begin or a
// cancel makes the steps of an older one end without a word. The owner's
// own generation stays the last word: it refuses to install or report for a
// ticket that is no longer its own.
class CaptureStart : public std::enable_shared_from_this<CaptureStart> {
 public:
  static constexpr double fitWaitStep = 0.15;
  static constexpr int fitWaitTries = 20;
  static constexpr int queueDepth = 6;
  static constexpr int sampleRate = 48000;
  static constexpr int channelCount = 2;

  using StreamPtr = std::shared_ptr<platform::CaptureStream>;

  // What the owner wants the streams to carry.
  struct Wish {
    tavrin::StreamConfig config;
    bool sound = false;
  };

  // The capture the streams are for; called on the worker queue, held weakly.
  class Owner {
   public:
    virtual ~Owner() = default;
    // What to begin with; nothing once `ticket` is no longer the owner's.
    virtual std::optional<Wish> wish(int64_t ticket) = 0;
    // The filter showing `display`, leaving out the windows kept hidden.
    virtual platform::ContentFilter filter(const platform::ShareableDisplay& display,
                                           const platform::ShareableContent& content) const = 0;
    // A stream whose output reaches the owner; `added` tells why an output
    // could not be added to it.
    virtual StreamPtr makeStream(const CapturePlan::Stream& planned, std::optional<platform::CaptureError>& added) = 0;
    // Makes the streams the owner's and points the picture and the pointer at
    // them; false when the ticket is stale (the streams are then dropped).
    virtual bool install(int64_t ticket, const CapturePlan& plan, const std::vector<StreamPtr>& streams) = 0;
    // A stream could not start: the streams led by `first` are no longer
    // the owner's.
    virtual void abandon(int64_t ticket, const StreamPtr& first) = 0;
    // Every stream runs.
    virtual void started(int64_t ticket, std::vector<StreamPtr> streams) = 0;
    // The word for the device, when `ticket` is still the owner's.
    virtual void fail(const std::string& word, int64_t ticket) = 0;
  };

  struct Services {
    tavrin::QueuePtr worker;
    std::shared_ptr<platform::CaptureBackend> backend;
    std::shared_ptr<DisplaySelection> selection;
    std::shared_ptr<platform::DisplayServices> displays;
  };

  static std::shared_ptr<CaptureStart> make(Services services, std::weak_ptr<Owner> owner);

  // Begins a start under the owner's `ticket`, replacing any in progress.
  void begin(int64_t ticket);
  // Ends the start in progress: `ticket` is the owner's new generation.
  void cancel(int64_t ticket);

  // The settings of every capture stream for an output size.
  static platform::StreamConfiguration streamConfiguration(int width, int height, const tavrin::StreamConfig& config,
                                                           bool capturesAudio);
  // A display's size in pixels: what its filter shows at its density, else
  // its mode's size.
  static std::pair<int, int> pixelSize(const platform::ShareableDisplay& display, const platform::ContentInfo& info);
  // The word for a stream that could not be set up or started.
  static const char* couldNotStartWord(const platform::CaptureError& error, platform::CaptureBackend& backend);

 private:
  struct Job;
  using JobPtr = std::shared_ptr<Job>;

  CaptureStart(Services services, std::weak_ptr<Owner> owner);

  // Runs `step` on the worker queue while this start is alive.
  template <class Step>
  void onWorker(Step step);
  bool current(const Job& job) const;

  void readContent(JobPtr job);
  void withContent(JobPtr job, platform::ShareableContent content);
  // The virtual display of a fresh fit takes a moment to be listed.
  void waitForFit(JobPtr job);
  // Several displays side by side; false when that branch is not taken.
  bool beginMosaic(const JobPtr& job, Owner& owner);
  void beginOneDisplay(const JobPtr& job, Owner& owner);
  void install(const JobPtr& job, CapturePlan plan);
  // Starts the streams one after the other, each once the one before it runs.
  void startStreams(JobPtr job, std::vector<StreamPtr> streams, size_t index, std::string shown);
  void startFailed(const JobPtr& job, const std::vector<StreamPtr>& streams, size_t failed,
                   const platform::CaptureError& error);
  void couldNotStart(const platform::CaptureError& error, const Job& job);

  Services services_;
  std::weak_ptr<Owner> owner_;
  // The worker queue only: the ticket of the start that may go on.
  int64_t epoch_ = 0;
};

}  // namespace qel
