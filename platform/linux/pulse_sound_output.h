#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/sound_output.h"

namespace platform::linux {

// Plays through a PulseAudio server with its simple API. A render thread of
// its own mixes the scheduled buffers into 10 ms periods of 48 kHz float
// stereo (silence between them) and writes them; the server's pace of
// taking them is the clock. The player's position is the frames handed over
// since play() minus the server's latency. A lost connection stops the
// engine and is reported as a configuration change.
class PulseSoundOutputFactory final : public platform::SoundOutputFactory {
 public:
  // `server` names the server as PULSE_SERVER would; nothing means the
  // usual lookup.
  explicit PulseSoundOutputFactory(std::optional<std::string> server = std::nullopt) : server_(std::move(server)) {}
  std::shared_ptr<platform::SoundOutput> make() override;

 private:
  std::optional<std::string> server_;
};

}  // namespace platform::linux
