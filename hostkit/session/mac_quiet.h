#pragma once

#include <memory>
#include <mutex>

#include "hostkit/api/settings_catalogue.h"
#include "platform/defaults.h"
#include "platform/output_mute.h"

namespace qel {

// Keeps this machine's sound muted after the device went, and gives it back
// later: at every launch, when the device wants no more sound, and when the
// user stops muting while sending. Only a mute this application set is ever
// undone; the output it muted is remembered by UID in the defaults, so a
// mute left by a run that ended is undone by the next.
//
// Both calls take one lock: a give-back racing a keep-quiet could otherwise
// remove the remembered UID just before the other stores it for a mute it
// set, or unmute between the read and the store, and the output would stay
// muted with nothing remembered. They block on the output layer for a few
// quick calls (each with a short deadline): keepQuiet runs on the server
// queue as the device goes, before the capture stops. Any thread.
class MacQuiet {
 public:
  static constexpr const char* mutedOutputKey = settings::mutedOutputAfterPhone.key;

  MacQuiet(std::shared_ptr<platform::OutputMute> outputs, std::shared_ptr<platform::Defaults> defaults)
      : outputs_(std::move(outputs)), defaults_(std::move(defaults)) {}

  // Mutes the default output, unless the user muted it already or it has
  // no mute, and remembers it (before asking: a mute that lands late is
  // remembered too).
  void keepQuiet();
  // Unmutes the remembered output if it is still muted, and forgets it;
  // true when done. False, with the output still remembered, while the
  // outputs cannot be read: at a launch the sound server's connection may
  // not be made yet, and the output must not be forgotten for that.
  bool giveBack();

 private:
  std::mutex mutex_;
  std::shared_ptr<platform::OutputMute> outputs_;
  std::shared_ptr<platform::Defaults> defaults_;
};

}  // namespace qel
