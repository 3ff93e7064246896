#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/clock.h"
#include "core/frame_gate.h"
#include "core/queue.h"
#include "core/stream_config.h"
#include "core/video_frame.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/stream/pointer_shape.h"
#include "platform/picture.h"
#include "platform/video_encoder.h"

namespace qel {

// Between the screen capture and the network: keeps only the newest picture
// not yet encoded, encodes one at a time when the frame gate lets it, draws
// the pointer into a pooled copy first, numbers the frames and hands them to
// onFrame. A full gate that sees no acknowledgement within its time-out is
// emptied and the stream restarts with a key frame; a still screen is encoded
// again up to three times, 0.3 s apart, so its quality settles.
//
// Every operation may be called from any thread: it only schedules its work on
// the pipeline's queue (queue_labels::video), where all state lives.
class VideoPipeline : public std::enable_shared_from_this<VideoPipeline> {
 public:
  static constexpr int refinementPasses = 3;
  static constexpr double refinementDelay = 0.3;
  // The stall check runs this long after the gate's time-out, so that the
  // gate sees the time-out as passed.
  static constexpr double stallSlack = 0.05;
  static constexpr double gateTimeout = 3;
  // The label of the serial queue the owner makes for the pipeline.
  static constexpr const char* queueLabel = queue_labels::video;

  using Shape = std::shared_ptr<const PointerShape>;
  using OnFrame = std::function<void(const tavrin::VideoFrame&)>;

  VideoPipeline(tavrin::QueuePtr queue, tavrin::ClockPtr clock,
                std::shared_ptr<platform::VideoEncoderFactory> encoders);

  // Receives every encoded frame, on the pipeline's queue. Set it before the
  // first configure.
  void setOnFrame(OnFrame onFrame);
  // Starts a new stream of that size; encodes nothing by itself. The latest
  // wins: a configuration asked for while an earlier one still waits for the
  // queue replaces it, so at most one waits behind the one being applied.
  void configure(int width, int height, tavrin::StreamConfig config);
  // One captured picture of the configured size.
  void submit(platform::PicturePtr picture);
  // The device acknowledged one frame.
  void acknowledge();
  // The next frame is a key frame; the last picture is sent again as one when
  // nothing newer waits. Requests made before that key frame is delivered
  // are one request.
  void requestKeyFrame();
  // The pointer to draw into the frames (no shape: none).
  void setPointer(Shape shape, PointerPlace place);
  // Stops the stream and forgets it.
  void shutdown();

  const tavrin::QueuePtr& queue() const { return queue_; }

  // The size to encode a picture of that many pixels at, for a longest edge
  // of maxEdge (0 or less: any): only ever scaled down, aspect kept to the
  // nearest even number, both sides even and at least 2.
  static std::pair<int, int> outputSize(int pixelWidth, int pixelHeight, int64_t maxEdge);

 private:
  using Outcome = platform::EncodeOutcome;
  struct Configuration {
    int width = 0;
    int height = 0;
    tavrin::StreamConfig config;
  };

  void applyConfiguration();
  // True while a configuration newer than the one being applied waits.
  bool superseded() const;

  void resetState(int64_t stillComing);
  std::shared_ptr<platform::VideoEncoder> makeEncoder();
  void pump();
  void finished(Outcome outcome, int64_t epoch, bool fresh, bool wasKey);
  void scheduleRefinement();
  void scheduleStallCheck();

  tavrin::QueuePtr queue_;
  tavrin::ClockPtr clock_;
  std::shared_ptr<platform::VideoEncoderFactory> encoders_;

  // The latest configuration not yet taken by the queue, and whether a key
  // frame was asked for and not yet delivered: filled by any thread.
  mutable std::mutex wantedMutex_;
  std::optional<Configuration> wanted_;
  bool keyFrameAsked_ = false;

  // All below: the queue only.
  OnFrame onFrame_;
  int width_ = 0;
  int height_ = 0;
  std::optional<tavrin::StreamConfig> config_;
  std::shared_ptr<platform::VideoEncoder> encoder_;
  tavrin::FrameGate gate_{gateTimeout, 30};
  platform::PicturePtr pending_;
  platform::PicturePtr current_;
  bool needsKeyFrame_ = true;
  bool encoding_ = false;
  // A key frame was asked for and no encode answering it has begun; the
  // encode at the encoder answers one.
  bool keyRequestOpen_ = false;
  bool answersKeyRequest_ = false;
  int refinementsLeft_ = 0;
  bool refinementDue_ = false;
  int64_t refinementToken_ = 0;
  bool stallCheckScheduled_ = false;
  int64_t epoch_ = 0;
  uint32_t seq_ = 0;
  Shape pointerShape_;
  PointerPlace pointerPlace_;
  std::shared_ptr<platform::PicturePool> pointerPool_;
};

}  // namespace qel
