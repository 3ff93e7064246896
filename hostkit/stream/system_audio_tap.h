#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/audio_buffer.h"
#include "core/queue.h"
#include "platform/audio_system.h"

namespace qel {

// What the capture holds its tap through.
class AudioTapping {
 public:
  virtual ~AudioTapping() = default;
  virtual void stop() = 0;
};

// Reads the sound every other process plays and keeps the speakers silent
// meanwhile: a sink of our own on the sound server, named after the
// application, whose monitor is recorded, and every playing stream but this
// process's own moved onto it (streams that start later follow it before
// they play). Made, begun once and stopped once; begin, stop and every
// callback run on the capture's sound queue.
class SystemAudioTap final : public AudioTapping {
 public:
  using Status = platform::AudioSystem::Status;
  using SinkID = platform::AudioSystem::SinkID;
  using RecorderID = platform::AudioSystem::RecorderID;

  // The step that failed and the system's status.
  struct TapError {
    std::string step;
    Status status = 0;
    // `status("create the tap", -50)`
    std::string description() const;
    bool operator==(const TapError&) const = default;
  };

  static constexpr const char* name = "Tavrin Veru";
  // 'who?': the server answered without naming its default output.
  static constexpr Status noNameStatus = 2003332927;
  // 'unop': the sink's format is nothing a PCM buffer can hold.
  static constexpr Status unsupportedStatus = 1970171760;

  SystemAudioTap(std::shared_ptr<platform::AudioSystem> system, bool mute);
  ~SystemAudioTap() override;
  SystemAudioTap(const SystemAudioTap&) = delete;
  SystemAudioTap& operator=(const SystemAudioTap&) = delete;

  // Makes the sink, records its monitor and then moves the streams onto it
  // (so nothing is silent before it is heard; from another tap of ours they
  // move straight across); afterwards `onBuffer` gets one buffer per
  // fragment on `queue`. `onRedirect`, when given, runs on the caller's
  // thread once the streams moved: the buffers that follow carry their
  // sound. Nothing on success. After a failure what was made so
  // far stays until stop().
  [[nodiscard]] std::optional<TapError> begin(tavrin::QueuePtr queue, std::function<void(tavrin::AudioBuffer)> onBuffer,
                                              std::function<void()> onRedirect = {});
  // Takes the streams back onto this tap (after a newer one failed half-way
  // through taking them over); whether that worked.
  bool reclaim();
  // Removes whatever exists; safe at any time and repeatedly.
  void stop() override;

  bool mute() const { return mute_; }
  SinkID sinkID() const { return sinkID_; }
  std::optional<RecorderID> recorderID() const { return recorderID_; }
  bool redirected() const { return redirected_; }

  // The format the tap asks the server for: what the encoder takes.
  static constexpr tavrin::AudioFormat format{48000, 2, tavrin::SampleFormat::float32, true};

  // One fragment as a PCM buffer of `format`, or nothing when it holds no
  // whole frame or its buffers do not fit the format.
  static std::optional<tavrin::AudioBuffer> copy(const platform::IOCycle& cycle, const tavrin::AudioFormat& format);

 private:
  std::shared_ptr<platform::AudioSystem> system_;
  bool mute_;
  SinkID sinkID_ = 0;
  bool sinkMade_ = false;
  std::optional<RecorderID> recorderID_;
  bool redirected_ = false;
};

}  // namespace qel
