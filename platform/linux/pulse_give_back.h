#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/pulse_calls.h"
#include "platform/linux/pulse_owed_record.h"
#include "platform/linux/pulse_settling.h"

namespace platform::linux::pulse {

// Moves every stream on the sink named `ours` back: to where `moved` says
// it came from when that sink still exists and was not the default the
// redirect replaced (`replaced`), otherwise to `output` (the default now).
// Gives the default back to `output` when the server's default is ours. The
// streams still on `ours` that the server did not move (where each came
// from), or none when it did not answer at all: everything is still owed.
// `movedBack` counts the moves the server confirmed.
std::optional<std::map<uint32_t, std::string>> giveBackStreams(OutputLink& link, const std::string& ours,
                                                               const std::string& replaced, const std::string& output,
                                                               const std::map<uint32_t, std::string>& moved,
                                                               size_t* movedBack = nullptr);

// What a give-back of mutes came to.
struct MutesBack {
  // Still owed: outputs that are gone (given back when they come back: the
  // server may remember our mute for them), those not settled yet, and
  // those asked and not yet read back as asked.
  std::map<std::string, bool> left;
  // An output read back as owed once settled.
  bool confirmed = false;
  // The server did not confirm an ask.
  bool unanswered = false;
  // An output that stands waits to settle: look again in settleSeconds.
  bool waiting = false;
};
// Gives every output of `silenced` that still stands (and is no sink of
// ours) the mute it had before the tap silenced it, and keeps it owed
// until a read after it settled shows it so. An output whose mute keeps
// changing after asksPerOutput asks is its user's and left as it is.
MutesBack giveBackMutes(OutputLink& link, const std::map<std::string, bool>& silenced, Settling& settling, double now);

// What a give-back on a server came to.
struct GiveBackOutcome {
  // The server answered every call.
  bool answered = false;
  // Something was given back and confirmed: a stream moved, a sink of ours
  // removed, an output read back as owed.
  bool gave = false;
  // An owed output stands and waits to settle (see MutesBack).
  bool waiting = false;
  // What the owed given still owes.
  Owed left;
};
// Gives back what `owed` holds on a connected server and removes the sinks
// of ours that `removable` says no one holds (their streams go to the
// output each stood for, or the server's own choice once it is gone).
GiveBackOutcome giveBackOn(OutputLink& link, const Owed& owed, const std::function<bool(const SinkEntry&)>& removable,
                           Settling& settling, double now);
// A sink of ours whose owner is gone (`hosts`, the hosts connected to the
// server, asked once when a sink of an earlier scheme needs them).
bool orphaned(OutputLink& link, const SinkEntry& sink, std::optional<std::set<pid_t>>& hosts);
// The name for a new tap of the host whose data folder is `folder`, given
// the sinks `present`: its two names take turns, and a name held by a
// leftover (`ownLeftover`, or one of a run that is gone) is taken back.
// Empty when the server did not answer.
std::string freeSinkName(OutputLink& link, const std::vector<SinkEntry>& present, const std::filesystem::path& folder,
                         const std::function<bool(const SinkEntry&)>& ownLeftover);

}  // namespace platform::linux::pulse
