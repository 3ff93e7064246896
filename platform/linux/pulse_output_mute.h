#pragma once

#include <memory>

#include "platform/linux/pulse_audio_system.h"
#include "platform/output_mute.h"

namespace platform::linux {

// The sound server's outputs (sinks) through the one connection the sound
// capture uses too, so a mute lands in milliseconds and every call ends
// within the connection's deadline. A sink's index is the device, its name
// the UID. While the tap stands, the default output meant is the output its
// sink stands for.
class PulseOutputMute final : public platform::OutputMute {
 public:
  explicit PulseOutputMute(std::shared_ptr<PulseAudioSystem> system) : system_(std::move(system)) {}

  std::optional<Device> defaultOutput() override;
  std::optional<std::string> uid(Device device) override;
  std::optional<Device> device(const std::string& uid) override;
  bool readable() override;
  bool hasMute(Device device) override;
  std::optional<bool> muted(Device device) override;
  std::optional<bool> muteSettable(Device device) override;
  bool setMuted(Device device, bool muted) override;

 private:
  std::optional<PulseAudioSystem::Output> output(Device device);

  std::shared_ptr<PulseAudioSystem> system_;
};

}  // namespace platform::linux
