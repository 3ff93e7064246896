#pragma once

#include <memory>

#include "host/host_app.h"
#include "hostkit/host_kit.h"
#include "hostkit/stream/screen_capture.h"

namespace qel::app::test {

// The real capture over the environment's backend (X11 when its display
// answers, the synthetic screen otherwise), made as the host process makes
// it. `encoders` replaces the environment's encoders, e.g. to watch them.
inline std::shared_ptr<ScreenCapture> captureScreen(const HostKit::Parts& parts,
                                                    std::shared_ptr<platform::VideoEncoderFactory> encoders = nullptr) {
  return HostKit::captureWith(parts, parts.environment->captureBackend(), std::move(encoders));
}

}  // namespace qel::app::test
