#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace tavrin {

// Decides where on the play-out timeline each decoded sound buffer goes, or
// that it is dropped. It keeps a cushion of delay between arrival and playing
// that grows by a step each time the stream runs dry (up to a ceiling) and
// shrinks by half a step after each calm spell (down to a floor), and drops
// buffers that would run too far ahead. Every position and length is in
// sample frames; the caller hands in the current play position, so the
// schedule keeps no clock. Constant time, no allocation.
class JitterSchedule {
 public:
  struct Play {
    int64_t at = 0;
    bool operator==(const Play&) const = default;
  };
  struct Drop {
    bool operator==(const Drop&) const = default;
  };
  using Decision = std::variant<Play, Drop>;

  // `maxDelay` is the ceiling of the cushion in seconds.
  JitterSchedule(double sampleRate, double maxDelay);

  // Where a buffer of `frames` frames goes, `now` being the play position.
  Decision place(int64_t frames, int64_t now);
  // Forgets the play position; the cushion, the counters and the time of the
  // last trouble stay.
  void reset() {
    next_.reset();
    ahead_ = 0;
  }

  int64_t minCushion() const { return minCushion_; }
  int64_t maxCushion() const { return maxCushion_; }
  int64_t step() const { return step_; }
  int64_t slack() const { return slack_; }
  int64_t calm() const { return calm_; }
  int64_t cushion() const { return cushion_; }
  // Times the stream ran dry.
  int dropouts() const { return dropouts_; }
  // Buffers dropped for running too far ahead.
  int dropped() const { return dropped_; }
  // How far the end of the schedule lay ahead of the play position after the
  // last decision.
  int64_t ahead() const { return ahead_; }
  // Where the next buffer would start; nothing while no schedule runs.
  std::optional<int64_t> next() const { return next_; }

 private:
  Play startAt(int64_t frames, int64_t now);

  int64_t minCushion_;
  int64_t maxCushion_;
  int64_t step_;
  int64_t slack_;
  int64_t calm_;
  int64_t cushion_;
  int dropouts_ = 0;
  int dropped_ = 0;
  int64_t ahead_ = 0;
  std::optional<int64_t> next_;
  int64_t lastTrouble_ = 0;
};

}  // namespace tavrin
