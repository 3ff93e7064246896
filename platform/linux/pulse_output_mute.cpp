#include "platform/linux/pulse_output_mute.h"

namespace platform::linux {

std::optional<PulseAudioSystem::Output> PulseOutputMute::output(Device device) {
  const auto all = system_->outputs();
  if (!all) return std::nullopt;
  for (const auto& output : *all) {
    if (output.index == device) return output;
  }
  return std::nullopt;
}

std::optional<PulseOutputMute::Device> PulseOutputMute::defaultOutput() {
  auto name = system_->serverDefaultOutput();
  if (!name || name->empty()) return std::nullopt;
  const auto all = system_->outputs();
  if (!all) return std::nullopt;
  for (const auto& output : *all) {
    if (output.name == *name && !output.standsFor.empty()) name = output.standsFor;
  }
  for (const auto& output : *all) {
    if (output.name == *name) return output.index;
  }
  return std::nullopt;
}

std::optional<std::string> PulseOutputMute::uid(Device device) {
  const auto found = output(device);
  return found ? std::optional(found->name) : std::nullopt;
}

std::optional<PulseOutputMute::Device> PulseOutputMute::device(const std::string& uid) {
  const auto all = system_->outputs();
  if (!all) return std::nullopt;
  for (const auto& output : *all) {
    if (output.name == uid) return output.index;
  }
  return std::nullopt;
}

bool PulseOutputMute::readable() { return system_->outputs().has_value(); }

// The server keeps a mute of its own for every sink.
bool PulseOutputMute::hasMute(Device device) { return output(device).has_value(); }

std::optional<bool> PulseOutputMute::muted(Device device) {
  const auto found = output(device);
  return found ? std::optional(found->muted) : std::nullopt;
}

std::optional<bool> PulseOutputMute::muteSettable(Device device) {
  if (!output(device)) return std::nullopt;
  return true;
}

bool PulseOutputMute::setMuted(Device device, bool muted) { return system_->setOutputMuted(device, muted); }

}  // namespace platform::linux
