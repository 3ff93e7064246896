#pragma once

#include <memory>
#include <string>

#include "platform/cursor_source.h"
#include "platform/paths.h"
#include "platform/video_encoder.h"

namespace platform {

// Creates every operating-system service the system uses. The fake
// environment gives deterministic stand-ins a test can script; the Linux
// environment gives the real backends. Services are added one at a time as
// the subsystems that need them arrive.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::string name() const = 0;
  // Where this environment keeps its files.
  virtual const Paths& paths() const = 0;
  // Makes the H.264 sessions of the video pipeline.
  virtual std::shared_ptr<VideoEncoderFactory> videoEncoders() = 0;
  // The system cursor and the pointer position.
  virtual std::shared_ptr<CursorSource> cursorSource() = 0;
};

}  // namespace platform
