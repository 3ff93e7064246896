#pragma once

// Real H.264 frames from the host's libx264 encoder over moving screen-like
// pictures, for tests and benchmarks of the device's decoding.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/video_frame.h"
#include "platform/linux/x264_video_encoder.h"
#include "tests/support/moving_picture.h"

namespace tavrin::test {

// `count` frames of `width` x `height`; the first one and every frame whose
// index is in `keys` is a key frame. Frames the encoder dropped or failed are
// missing, so the result may be shorter than `count`.
inline std::vector<VideoFrame> encodeStream(int width, int height, int count, std::vector<int> keys = {},
                                            double bitrateMbps = 6.0) {
  platform::linux::X264VideoEncoderFactory factory(std::make_shared<SystemClock>());
  auto encoder = factory.make({width, height, bitrateMbps, 30});
  std::vector<VideoFrame> frames;
  if (!encoder) return frames;
  std::mutex mutex;
  std::condition_variable done;
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<platform::Picture> picture(platform::Picture::make(width, height));
    paintMovingPicture(*picture, i);
    const bool key = i == 0 || std::find(keys.begin(), keys.end(), i) != keys.end();
    std::optional<platform::EncodeOutcome> outcome;
    encoder->encode(picture, key, [&](platform::EncodeOutcome o) {
      std::lock_guard lock(mutex);
      outcome = std::move(o);
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return outcome.has_value(); });
    if (auto* encoded = std::get_if<platform::EncodedFrame>(&*outcome)) {
      VideoFrame frame;
      frame.seq = static_cast<uint32_t>(i + 1);
      frame.width = static_cast<uint16_t>(width);
      frame.height = static_cast<uint16_t>(height);
      frame.isKey = encoded->isKey;
      frame.parameterSets = encoded->parameterSets;
      frame.payload = encoded->payload;
      frames.push_back(std::move(frame));
    }
  }
  encoder->invalidate();
  return frames;
}

}  // namespace tavrin::test
