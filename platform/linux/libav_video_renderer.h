#pragma once

#include <memory>

#include "platform/video_renderer.h"

namespace platform::linux {

// H.264 decoding with libavcodec on the caller's thread, one thread per
// decoder and no frame delay: each sample's picture is there when enqueue()
// returns. A key frame's parameter sets go in front of its payload, so a new
// format (a new size) needs no new decoder.
class LibavVideoRendererFactory final : public VideoRendererFactory {
 public:
  std::shared_ptr<VideoRenderer> make() override;
};

}  // namespace platform::linux
