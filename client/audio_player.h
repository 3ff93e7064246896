#pragma once

#include <functional>
#include <mutex>
#include <span>

namespace tavrin::client {

// The session's sound player. This build plays nothing yet: it takes the
// calls the session makes and reports silence.
class AudioPlayer {
 public:
  // A sound frame as it came from the host; any thread.
  void receive(std::span<const uint8_t>) {}
  void setEnabled(bool on) { enabled_ = on; }
  void setMaxDelay(double seconds) { maxDelay_ = seconds; }
  bool enabled() const { return enabled_; }
  double maxDelay() const { return maxDelay_; }

  // Sound starts, or has been silent for a while.
  std::function<void(bool)> onPlayingChanged;

  // Statistics, read and reset under statsLock.
  std::mutex statsLock;
  int delayMs = 0;
  int dropouts = 0;
  int maxGapMs = 0;

 private:
  bool enabled_ = false;
  double maxDelay_ = 0.45;
};

}  // namespace tavrin::client
