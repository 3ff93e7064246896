#include "core/audio_buffer.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

bool AudioFormat::isValid() const { return std::isfinite(sampleRate) && sampleRate > 0 && channels > 0; }

AudioBuffer AudioBuffer::silence(const AudioFormat& format, uint32_t frames) {
  AudioBuffer buffer;
  buffer.format = format;
  buffer.frames = frames;
  buffer.buffers.assign(format.bufferCount(), Bytes(size_t(frames) * format.bytesPerFrame(), 0));
  return buffer;
}

uint32_t AudioBuffer::usableFrames() const {
  if (buffers.size() != format.bufferCount() || buffers.empty()) return 0;
  size_t usable = frames;
  for (const auto& buffer : buffers) usable = std::min(usable, buffer.size() / format.bytesPerFrame());
  return uint32_t(usable);
}

}  // namespace tavrin
