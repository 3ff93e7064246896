#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux::pulse {

// How the sinks of ours are told from everyone else's on a sound server,
// and whether the process that made one still runs.

// The start of every sink name of ours (earlier runs named theirs by their
// process id: "tavrin_veru.<pid>" and "tavrin_veru.<pid>.<n>").
inline constexpr const char* sinkPrefix = "tavrin_veru.";
// The property of our sink naming the output it stands for.
inline constexpr const char* outputProperty = "tavrin.output";
// The property of our sink naming its owner: "<pid>:<start>", the start as
// /proc gives it, so a process id used again is no owner.
inline constexpr const char* ownerProperty = "tavrin.owner";

// Whether `name` is a sink of ours (this run's or another's).
bool isOurs(const std::string& name);
// The sink name of `slot` for a host whose data folder is `folder`: the
// same folder gives the same names in every run.
std::string sinkName(const std::filesystem::path& folder, unsigned slot);
// Process `pid` as a sink's owner: "<pid>:<start>".
std::string ownerMark(pid_t pid);
// Whether the owner `mark` names still runs (the same process, not one
// given its id since).
bool ownerRuns(const std::string& mark);
// The process a sink named by an earlier run's scheme belongs to
// ("tavrin_veru.<pid>" or "tavrin_veru.<pid>.<n>"), or none.
std::optional<pid_t> namedOwner(const std::string& name);
// A process id written in decimal, or none.
std::optional<pid_t> pidIn(std::string_view digits);
// Gone, or ended and not yet reaped (a guard wakes when its host ended,
// which may be before the host's parent reaped it).
bool processGone(pid_t pid);
// Eight hex digits of FNV-1a: the same text gives the same digits in every
// run.
std::string shortHash(std::string_view text);

}  // namespace platform::linux::pulse
