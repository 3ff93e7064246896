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

// Reads the sound every other process plays, through a global stereo process
// tap that leaves this process out, carried by a private aggregate device
// whose input-output callback copies each cycle into a PCM buffer. While the
// tap exists the speakers are silent. Made, begun once and stopped once;
// begin, stop and every callback run on the capture's sound queue.
class SystemAudioTap final : public AudioTapping {
 public:
  using Status = platform::AudioSystem::Status;
  using ObjectID = platform::AudioSystem::ObjectID;

  // The step that failed and the system's status.
  struct TapError {
    std::string step;
    Status status = 0;
    // `status("create the tap", -50)`
    std::string description() const;
    bool operator==(const TapError&) const = default;
  };

  static constexpr const char* name = "Tavrin Veru";
  // 'who?': the output device answered without a unique identifier.
  static constexpr Status noNameStatus = 2003332927;
  // 'unop': the tap's format is nothing a PCM buffer can hold.
  static constexpr Status unsupportedStatus = 1970171760;

  SystemAudioTap(std::shared_ptr<platform::AudioSystem> system, bool mute);
  ~SystemAudioTap() override;
  SystemAudioTap(const SystemAudioTap&) = delete;
  SystemAudioTap& operator=(const SystemAudioTap&) = delete;

  // Builds tap, device and callback; afterwards `onBuffer` gets one buffer per
  // cycle on `queue`. Nothing on success. After a failure the objects made so
  // far stay until stop().
  [[nodiscard]] std::optional<TapError> begin(tavrin::QueuePtr queue,
                                              std::function<void(tavrin::AudioBuffer)> onBuffer);
  // Removes whatever exists; safe at any time and repeatedly.
  void stop() override;

  bool mute() const { return mute_; }
  ObjectID tapID() const { return tapID_; }
  ObjectID deviceID() const { return deviceID_; }
  std::optional<platform::AudioSystem::ProcID> procID() const { return procID_; }

  // One cycle's input as a PCM buffer of `format`, or nothing when it holds no
  // whole frame or its buffers do not fit the format.
  static std::optional<tavrin::AudioBuffer> copy(const platform::IOCycle& cycle, const tavrin::AudioFormat& format);

 private:
  std::shared_ptr<platform::AudioSystem> system_;
  bool mute_;
  ObjectID tapID_ = 0;
  ObjectID deviceID_ = 0;
  std::optional<platform::AudioSystem::ProcID> procID_;
};

}  // namespace qel
