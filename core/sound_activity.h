#pragma once

#include <limits>
#include <optional>

#include "core/audio_buffer.h"

namespace tavrin {

// Says whether sound is being heard: a buffer whose loudest sample reaches
// `threshold` counts as sound, and "playing" lasts until none has come for
// `hold` seconds. Times are seconds on any monotonic clock the caller picks.
class SoundActivity {
 public:
  // Linear, 1.0 is full scale: about -60 dBFS.
  static constexpr float threshold = 0.001f;

  explicit SoundActivity(double hold) : hold_(hold) {}

  double hold() const { return hold_; }
  void setHold(double hold) { hold_ = hold; }
  bool isPlaying() const { return playing_; }

  // The new state when this buffer's peak changes it, nothing otherwise.
  std::optional<bool> feed(float peak, double at);
  // The same without a buffer, for a timer while none arrive.
  std::optional<bool> tick(double at);

  // The largest absolute sample; 1.0 (loud) for sound that is not float, 0
  // for an empty buffer. NaN samples never raise it.
  static float peak(const AudioBuffer& buffer);

 private:
  double hold_;
  bool playing_ = false;
  double lastHeard_ = -std::numeric_limits<double>::infinity();
};

}  // namespace tavrin
