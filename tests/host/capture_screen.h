#pragma once

#include <memory>

#include "core/asio_queue.h"
#include "host/host_app.h"
#include "hostkit/screen_capture.h"
#include "hostkit/video_pipeline.h"

namespace qel::app::test {

// The real capture over the environment's backend (X11 when its display
// answers, the synthetic screen otherwise), made as the host process makes
// it. `encoders` replaces the environment's encoders, e.g. to watch them.
inline std::shared_ptr<ScreenCapture> captureScreen(const HostApp::Parts& parts,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders = nullptr) {
  if (!encoders) encoders = parts.environment->videoEncoders();
  ScreenCapture::Services s;
  s.captureQueue = tavrin::AsioQueue::make(parts.pool, "tavrin.capture");
  s.audioQueue = tavrin::AsioQueue::make(parts.pool, "tavrin.audio");
  s.main = parts.main;
  s.worker = tavrin::AsioQueue::make(parts.pool, "tavrin.capture-worker");
  s.clock = parts.clock;
  s.backend = parts.environment->captureBackend();
  s.selection = parts.selection;
  s.displays = parts.environment->displayServices();
  s.pipeline = std::make_shared<VideoPipeline>(tavrin::AsioQueue::make(parts.pool, VideoPipeline::queueLabel),
                                               parts.clock, std::move(encoders));
  s.cursor = parts.environment->cursorSource();
  s.audioConverters = parts.environment->audioConverters();
  s.audioSystem = parts.environment->audioSystem();
  return ScreenCapture::make(std::move(s));
}

}  // namespace qel::app::test
