#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/audio_buffer.h"

namespace platform {

// A sound device to play on, seen as an engine that runs and a player on it
// that plays buffers at sample times of its own timeline: 48 kHz, stereo,
// float, one buffer per channel. One caller drives it at a time (the sound
// player's queue).
class SoundOutput {
 public:
  static constexpr double sampleRate = 48000;
  // What every scheduled buffer holds.
  static constexpr tavrin::AudioFormat format{sampleRate, 2, tavrin::SampleFormat::float32, false};

  virtual ~SoundOutput() = default;

  // The engine: connects to the sound device and keeps it fed (silence where
  // nothing is scheduled). start() is false when the device cannot be
  // reached. Stopping the engine stops the player too.
  virtual bool running() const = 0;
  virtual bool start() = 0;
  virtual void stop() = 0;

  // Whether the player's output reaches the engine; a change of the device's
  // configuration can cut it. reconnect() takes the output off and puts it
  // back, in the output format.
  virtual bool outputConnected() const = 0;
  virtual void reconnect() = 0;

  // The player. play() starts its timeline at 0 with the next sound handed
  // to the device; stopPlaying() drops every scheduled buffer and ends the
  // timeline.
  virtual bool playing() const = 0;
  virtual void play() = 0;
  virtual void stopPlaying() = 0;
  // Where the player is heard now, in frames of its timeline (negative while
  // the device still plays what it was given before). Nothing while it is
  // not playing or has not rendered since play().
  virtual std::optional<int64_t> renderPosition() const = 0;
  // Plays `buffer` from frame `at` of the timeline; what of it lies in the
  // past is not heard. Buffers in another format are ignored.
  virtual void schedule(tavrin::AudioBuffer buffer, int64_t at) = 0;

  // Called, on any thread, when the device's configuration changed or the
  // connection to it was lost; the engine then needs starting again.
  virtual void setOnConfigurationChange(std::function<void()> callback) = 0;
};

class SoundOutputFactory {
 public:
  virtual ~SoundOutputFactory() = default;
  // A new output, not yet started.
  virtual std::shared_ptr<SoundOutput> make() = 0;
};

}  // namespace platform
