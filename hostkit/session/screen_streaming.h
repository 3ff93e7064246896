#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavrin {
struct StreamConfig;
struct VideoFrame;
struct AudioPacket;
}  // namespace tavrin

namespace qel {

// What the session server asks of the screen capture. Every call comes on the
// server queue; the frame, error and packet callbacks may come on any thread
// (the server moves to its queue before acting).
class ScreenStreaming {
 public:
  using OnFrame = std::function<void(const tavrin::VideoFrame&)>;
  using OnError = std::function<void(const std::string& reason)>;
  using OnPacket = std::function<void(const tavrin::AudioPacket&)>;

  virtual ~ScreenStreaming() = default;
  virtual void start(const tavrin::StreamConfig& config, OnFrame onFrame, OnError onError) = 0;
  virtual void stop() = 0;
  // The device acknowledged one video frame.
  virtual void acknowledge() = 0;
  virtual void requestKeyFrame() = 0;
  virtual void update(const tavrin::StreamConfig& config) = 0;
  // 0 kbit/s with no callback turns sound off.
  virtual void setAudio(int64_t kbps, OnPacket onPacket) = 0;
  // Follows a new display request; `done(true)` when the running stream now
  // shows it, `done(false)` when the server is to stop and start the stream.
  virtual void switchDisplay(std::function<void(bool switched)> done) { done(false); }
  // True while the capture holds the Mac's own sound output muted.
  virtual bool mutesMac() const { return false; }
  virtual void drawPointer(bool /*draw*/) {}
};

}  // namespace qel
