#include "hostkit/session/mac_quiet.h"

#include "core/log.h"

namespace qel {

using tavrin::Log;

void MacQuiet::keepQuiet() {
  if (!outputs_ || !defaults_) return;
  std::lock_guard lock(mutex_);
  const auto device = outputs_->defaultOutput();
  if (!device) return;
  const auto uid = outputs_->uid(*device);
  if (!uid) return;
  // A mute the user set stays the user's; an output whose mute cannot be
  // read is left alone.
  if (outputs_->muted(*device) != false) return;
  if (!outputs_->hasMute(*device) || outputs_->muteSettable(*device) != true) {
    Log::info("sound: the phone went; this output cannot be muted");
    return;
  }
  // Remembered before it is asked: a mute the output took without saying
  // so in time (a server that answers late) is still ours to give back,
  // and the give-back undoes only a mute it finds.
  defaults_->set(mutedOutputKey, *uid);
  if (outputs_->setMuted(*device, true)) {
    Log::info("sound: the phone went; this computer stays muted");
    return;
  }
  Log::info("sound: the phone went; this output cannot be muted");
}

bool MacQuiet::giveBack() {
  if (!outputs_ || !defaults_) return true;
  std::lock_guard lock(mutex_);
  const auto uid = defaults_->string(mutedOutputKey);
  if (!uid) return true;
  const auto device = outputs_->device(*uid);
  if (!device && !outputs_->readable()) return false;
  // Forgotten before the unmute: a remembered output is given back at most
  // once, even when it is gone.
  defaults_->remove(mutedOutputKey);
  if (!device) return true;
  // Unmuted by hand meanwhile (or unreadable): nothing of ours to undo.
  if (outputs_->muted(*device) != true) return true;
  if (outputs_->hasMute(*device) && outputs_->muteSettable(*device) == true && outputs_->setMuted(*device, false))
    Log::info("sound: unmuted this computer, left muted by us");
  return true;
}

}  // namespace qel
