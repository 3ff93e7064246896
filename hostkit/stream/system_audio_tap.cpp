#include "hostkit/stream/system_audio_tap.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace qel {

namespace {

// A random (version 4) UUID in its usual upper-case text form.
std::string randomUUID() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  uint8_t bytes[16];
  for (size_t i = 0; i < sizeof bytes; i += 8) {
    const uint64_t value = generator();
    for (size_t j = 0; j < 8; ++j) bytes[i + j] = uint8_t(value >> (8 * j));
  }
  bytes[6] = uint8_t((bytes[6] & 0x0f) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3f) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace

std::string SystemAudioTap::TapError::description() const {
  return "status(\"" + step + "\", " + std::to_string(status) + ")";
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<platform::AudioSystem> system, bool mute)
    : system_(std::move(system)), mute_(mute) {}

SystemAudioTap::~SystemAudioTap() { stop(); }

std::optional<SystemAudioTap::TapError> SystemAudioTap::begin(tavrin::QueuePtr queue,
                                                              std::function<void(tavrin::AudioBuffer)> onBuffer) {
  auto& system = *system_;

  platform::ProcessTapDescription tap;
  tap.global = true;
  if (const auto own = system.ownProcessObject()) tap.processes = {*own};
  tap.stereoMixdown = true;
  tap.uuid = randomUUID();
  tap.name = name;
  tap.isPrivate = true;
  // A tap that leaves the speakers playing is never asked for; it simply
  // does not mute.
  tap.muting = mute_ ? platform::TapMuting::mutedWhenTapped : platform::TapMuting::unmuted;
  if (const Status status = system.createProcessTap(tap, tapID_)) return TapError{"create the tap", status};

  ObjectID output = 0;
  if (const Status status = system.defaultOutputDevice(output)) return TapError{"find the output", status};
  std::optional<std::string> outputUID;
  if (const Status status = system.deviceUID(output, outputUID)) return TapError{"read the output's name", status};
  if (!outputUID) return TapError{"read the output's name", noNameStatus};

  platform::AggregateDeviceDescription device;
  device.name = name;
  device.uid = randomUUID();
  device.clockDeviceUID = *outputUID;
  device.isPrivate = true;
  device.stacked = false;
  device.tapAutoStart = true;
  device.subdeviceUIDs = {*outputUID};
  device.taps = {{tap.uuid, true}};
  if (const Status status = system.createAggregateDevice(device, deviceID_)) {
    return TapError{"create the device", status};
  }

  tavrin::AudioFormat format;
  if (const Status status = system.tapFormat(tapID_, format)) return TapError{"read the format", status};
  if (!format.isValid()) return TapError{"read the format", unsupportedStatus};

  platform::AudioSystem::ProcID proc = 0;
  auto reader = [format, onBuffer = std::move(onBuffer)](const platform::IOCycle& cycle) {
    if (auto buffer = copy(cycle, format)) onBuffer(std::move(*buffer));
  };
  if (const Status status = system.createIOProc(deviceID_, std::move(queue), std::move(reader), proc)) {
    return TapError{"add the reader", status};
  }
  procID_ = proc;
  if (const Status status = system.startDevice(deviceID_, proc)) return TapError{"start", status};
  return std::nullopt;
}

void SystemAudioTap::stop() {
  if (deviceID_ != 0) {
    if (procID_) {
      system_->stopDevice(deviceID_, *procID_);
      system_->destroyIOProc(deviceID_, *procID_);
    }
    system_->destroyAggregateDevice(deviceID_);
  }
  if (tapID_ != 0) system_->destroyProcessTap(tapID_);
  procID_.reset();
  tapID_ = 0;
  deviceID_ = 0;
}

std::optional<tavrin::AudioBuffer> SystemAudioTap::copy(const platform::IOCycle& cycle,
                                                        const tavrin::AudioFormat& format) {
  if (cycle.buffers.empty() || !cycle.buffers.front()) return std::nullopt;
  const size_t bytes = cycle.buffers.front()->size();
  const size_t bytesPerFrame = format.bytesPerFrame();
  if (bytesPerFrame == 0 || bytes < bytesPerFrame) return std::nullopt;
  const size_t frames = bytes / bytesPerFrame;
  if (frames > UINT32_MAX || cycle.buffers.size() != format.bufferCount()) return std::nullopt;

  tavrin::AudioBuffer buffer;
  buffer.format = format;
  buffer.frames = uint32_t(frames);
  buffer.uptime = cycle.uptime;
  buffer.buffers.reserve(cycle.buffers.size());
  for (const auto& input : cycle.buffers) {
    if (!input) return std::nullopt;
    const size_t size = std::min(input->size(), frames * bytesPerFrame);
    buffer.buffers.emplace_back(input->begin(), input->begin() + ptrdiff_t(size));
  }
  return buffer;
}

}  // namespace qel
