#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "core/stream_config.h"
#include "hostkit/session/peer.h"
#include "hostkit/session/screen_streaming.h"

namespace qel {

// What the session and its features ask of the device's stream, and what
// they read of it. This base is the least that keeps a session working: it
// starts the capture with the device's configuration and keeps that
// configuration; the stream wiring does the rest. Server queue only.
class SessionStream {
 public:
  struct State {
    // The device's stream configuration, once it gave one.
    std::optional<tavrin::StreamConfig> config;
    // Raised by every start; pictures shown since the last one.
    int64_t starts = 0;
    int64_t framesSinceStart = 0;
    double lastStart = -std::numeric_limits<double>::infinity();
    // The sound the device asked for; 0 for none.
    int64_t audioKbps = 0;
  };

  explicit SessionStream(std::shared_ptr<ScreenStreaming> screen) : screen_(std::move(screen)) {}
  virtual ~SessionStream() = default;

  const State& state() const { return state_; }

  // Starts the capture for the device with `config`.
  virtual void start(const std::shared_ptr<Peer>&, const tavrin::StreamConfig& config) {
    if (screen_) screen_->start(config, {}, {});
  }
  // Keeps `config` for a later start without starting now.
  void hold(const tavrin::StreamConfig& config) { state_.config = config; }
  void setAudioKbps(int64_t kbps) { state_.audioKbps = kbps; }
  // The capture showed a picture of the current start.
  virtual void pictureShown() { ++state_.framesSinceStart; }

  // The pointer's position (and with `shapes` its pictures) to the device.
  virtual void startCursor(const std::shared_ptr<Peer>&, bool /*shapes*/) {}
  virtual void stopCursor() {}
  // The device's sound as `state().audioKbps` says, and whether it is sent.
  virtual void applyAudio(const std::shared_ptr<Peer>&) {}
  virtual void reportSound() {}
  // This machine's own sound stays muted after the device went; or is given
  // back to it when the device wants no more sound.
  virtual void keepMacQuiet() {}
  virtual void giveMacSoundBack() {}

 protected:
  std::shared_ptr<ScreenStreaming> screen_;
  State state_;
};

}  // namespace qel
