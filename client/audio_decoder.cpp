#include "client/audio_decoder.h"

#include "core/log.h"

namespace tavrin::client {

bool AudioDecoder::build(const Bytes& cookie) {
  auto codec = factory_ ? factory_->make(cookie) : nullptr;
  if (!codec) {
    // Never the bytes: only how many there were.
    if (!refusalLogged_)
      Log::info("sound: the decoder refused a configuration of " + std::to_string(cookie.size()) + " bytes");
    refusalLogged_ = true;
    return false;
  }
  refusalLogged_ = false;
  codec_ = std::move(codec);
  return true;
}

std::optional<AudioBuffer> AudioDecoder::decode(const AudioPacket& packet) {
  if (packet.units.empty()) return std::nullopt;
  if (!codec_ || !packet.cookie.empty()) {
    if (!build(packet.cookie)) return std::nullopt;
  }
  const uint32_t capacity = AudioPacket::framesPerPacket * uint32_t(packet.units.size());
  AudioBuffer buffer = AudioBuffer::silence(outputFormat, capacity);
  buffer.frames = 0;
  if (!codec_->decode(packet.units, buffer)) return std::nullopt;
  if (buffer.frames == 0 || buffer.frames > capacity) return std::nullopt;
  for (auto& channel : buffer.buffers) channel.resize(size_t(buffer.frames) * outputFormat.bytesPerFrame());
  return buffer;
}

}  // namespace tavrin::client
