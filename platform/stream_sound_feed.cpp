#include "platform/stream_sound_feed.h"

#include "core/audio_packet.h"

namespace platform {

std::optional<tavrin::AudioBuffer> StreamSoundFeed::buffer(const IOCycle& cycle) {
  if (cycle.buffers.size() != 1 || !cycle.buffers.front()) return std::nullopt;
  const auto& bytes = *cycle.buffers.front();
  const size_t frames = bytes.size() / format.bytesPerFrame();
  if (frames == 0 || frames > UINT32_MAX) return std::nullopt;
  tavrin::AudioBuffer out;
  out.format = format;
  out.frames = uint32_t(frames);
  out.uptime = cycle.uptime;
  out.buffers.emplace_back(bytes.begin(), bytes.begin() + ptrdiff_t(frames * format.bytesPerFrame()));
  return out;
}

void StreamSoundFeed::start(const tavrin::QueuePtr& ticker, tavrin::ClockPtr clock,
                            std::function<void(tavrin::AudioBuffer)> deliver) {
  if (!output_) {
    synthetic_.start(ticker, std::move(clock), toneHz_, std::move(deliver));
    return;
  }
  std::lock_guard lock(mutex_);
  if (recorder_) return;
  auto proc = [deliver = std::move(deliver)](const IOCycle& cycle) {
    if (auto sound = buffer(cycle)) deliver(std::move(*sound));
  };
  AudioSystem::RecorderID recorder = 0;
  if (output_->createRecorder(std::nullopt, format, tavrin::AudioPacket::framesPerPacket, ticker, std::move(proc),
                              recorder) != 0)
    return;
  // Without a server now, it records once the server is there.
  output_->startRecorder(recorder);
  recorder_ = recorder;
}

void StreamSoundFeed::stop() {
  synthetic_.stop();
  std::optional<AudioSystem::RecorderID> recorder;
  {
    std::lock_guard lock(mutex_);
    recorder = recorder_;
    recorder_.reset();
  }
  if (recorder) output_->destroyRecorder(*recorder);
}

}  // namespace platform
