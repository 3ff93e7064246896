#pragma once

#include "core/clock.h"
#include "platform/environment.h"
#include "platform/linux/libav_video_encoder.h"
#include "platform/linux/x11_cursor_source.h"

namespace platform::linux {

// The real backends of this operating system.
class Environment : public platform::Environment {
 public:
  explicit Environment(Paths paths = Paths::fromProcess()) : paths_(std::move(paths)) {}
  std::string name() const override { return "linux"; }
  const Paths& paths() const override { return paths_; }
  std::shared_ptr<VideoEncoderFactory> videoEncoders() override {
    return std::make_shared<LibavVideoEncoderFactory>(std::make_shared<tavrin::SystemClock>());
  }
  std::shared_ptr<CursorSource> cursorSource() override { return X11CursorSource::open(); }

 private:
  Paths paths_;
};

}  // namespace platform::linux
