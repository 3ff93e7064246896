#include "hostkit/stream/system_audio_tap.h"

#include <algorithm>

#include "core/audio_packet.h"

namespace qel {

std::string SystemAudioTap::TapError::description() const {
  return "status(\"" + step + "\", " + std::to_string(status) + ")";
}

SystemAudioTap::SystemAudioTap(std::shared_ptr<platform::AudioSystem> system, bool mute)
    : system_(std::move(system)), mute_(mute) {}

SystemAudioTap::~SystemAudioTap() { stop(); }

std::optional<SystemAudioTap::TapError> SystemAudioTap::begin(tavrin::QueuePtr queue,
                                                              std::function<void(tavrin::AudioBuffer)> onBuffer,
                                                              std::function<void()> onRedirect) {
  auto& system = *system_;

  std::optional<std::string> output;
  if (const Status status = system.defaultOutput(output)) return TapError{"find the output", status};
  if (!output || output->empty()) return TapError{"read the output's name", noNameStatus};

  if (const Status status = system.createSink({name, format}, *output, sinkID_)) {
    return TapError{"create the device", status};
  }
  sinkMade_ = true;

  tavrin::AudioFormat given;
  if (const Status status = system.sinkFormat(sinkID_, given)) return TapError{"read the format", status};
  if (!given.isValid()) return TapError{"read the format", unsupportedStatus};

  platform::AudioSystem::RecorderID recorder = 0;
  auto reader = [onBuffer = std::move(onBuffer)](const platform::IOCycle& cycle) {
    if (auto buffer = copy(cycle, format)) onBuffer(std::move(*buffer));
  };
  if (const Status status = system.createRecorder(sinkID_, format, tavrin::AudioPacket::framesPerPacket,
                                                  std::move(queue), std::move(reader), recorder)) {
    return TapError{"add the reader", status};
  }
  recorderID_ = recorder;
  if (const Status status = system.startRecorder(recorder)) return TapError{"start", status};

  // Last: the speakers go quiet only once their sound is being read. A tap
  // that leaves the speakers playing is never asked for; it simply moves
  // nothing.
  if (mute_) {
    // A move that failed half-way is given back by stop() like a whole one.
    redirected_ = true;
    if (const Status status = system.redirectPlayback(sinkID_)) return TapError{"create the tap", status};
    if (onRedirect) onRedirect();
  }
  return std::nullopt;
}

bool SystemAudioTap::reclaim() { return sinkMade_ && mute_ && system_->redirectPlayback(sinkID_) == 0; }

void SystemAudioTap::stop() {
  if (redirected_) system_->restorePlayback(sinkID_);
  if (recorderID_) system_->destroyRecorder(*recorderID_);
  if (sinkMade_) system_->destroySink(sinkID_);
  redirected_ = false;
  recorderID_.reset();
  sinkMade_ = false;
  sinkID_ = 0;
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
