#include "platform/linux/pulse_give_back.h"

#include <algorithm>

#include "platform/linux/pulse_marks.h"

namespace platform::linux::pulse {

std::optional<std::map<uint32_t, std::string>> giveBackStreams(OutputLink& link, const std::string& ours,
                                                               const std::string& replaced, const std::string& output,
                                                               const std::map<uint32_t, std::string>& moved,
                                                               size_t* movedBack) {
  const auto sinks = link.sinks();
  const auto inputs = sinks ? link.inputs() : std::nullopt;
  if (!sinks || !inputs) return std::nullopt;
  std::map<uint32_t, std::string> left;
  const SinkEntry* own = findSink(*sinks, ours);
  const SinkEntry* fallback = findSink(*sinks, output);
  if (own) {
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    std::vector<std::string> origins;
    for (const auto& input : *inputs) {
      if (input.sink != own->index) continue;
      const SinkEntry* target = fallback;
      const auto from = moved.find(input.index);
      if (from != moved.end() && from->second != replaced) {
        const SinkEntry* came = findSink(*sinks, from->second);
        // Never onto another sink of ours: that one may go any moment.
        if (came && !isOurs(came->name)) target = came;
      }
      // Nowhere to go: the server finds it a place once our sink goes.
      if (!target || target == own) continue;
      moves.emplace_back(input.index, target->index);
      origins.push_back(from != moved.end() ? from->second : output);
    }
    const auto answers = link.move(moves);
    for (size_t i = 0; i < moves.size(); ++i) {
      if (!answers[i]) left.emplace(moves[i].first, origins[i]);
      if (answers[i] && movedBack) ++*movedBack;
    }
  }
  const auto current = link.defaultOutput();
  if (fallback && current && (current->empty() || *current == ours || isOurs(*current))) {
    link.setDefaultOutput(output);
  }
  return left;
}

MutesBack giveBackMutes(OutputLink& link, const std::map<std::string, bool>& silenced, Settling& settling, double now) {
  MutesBack result;
  if (silenced.empty()) return result;
  const auto sinks = link.sinks();
  if (!sinks) {
    result.left = silenced;
    result.unanswered = true;
    return result;
  }
  std::vector<std::pair<uint32_t, bool>> mutes;
  for (const auto& [name, muted] : silenced) {
    if (isOurs(name)) continue;
    const SinkEntry* sink = findSink(*sinks, name);
    if (!sink) {
      result.left.emplace(name, muted);
      continue;
    }
    const bool settled = settling.settled(sink->index, now);
    if (sink->muted == muted) {
      // As owed; true once nothing changes it any more.
      if (settled) {
        settling.done(name);
        result.confirmed = true;
        continue;
      }
    } else if (!settling.askPending(sink->index, name, now)) {
      if (settling.asks(name) >= Settling::asksPerOutput) {
        // Something keeps setting it otherwise: its user, whose it is now.
        settling.done(name);
        continue;
      }
      mutes.emplace_back(sink->index, muted);
      settling.asked(sink->index, name, now);
    }
    result.left.emplace(name, muted);
    result.waiting = true;
  }
  const auto answers = link.mute(mutes);
  result.unanswered = std::count(answers.begin(), answers.end(), 0) > 0;
  return result;
}

namespace {

// Whether the owner of our sink `sink` still runs. A sink of an earlier
// scheme names its owner by the process id alone, which another process
// may have been given since: its owner runs only while that process is
// also connected to the server as a host of ours.
bool sinkOwnerRuns(OutputLink& link, const SinkEntry& sink, std::optional<std::set<pid_t>>& hosts) {
  if (!sink.owner.empty()) return ownerRuns(sink.owner);
  const auto owner = namedOwner(sink.name);
  if (!owner || processGone(*owner)) return false;
  if (!hosts) hosts = link.hosts();
  // Not told: kept, as a sink that may be a live host's.
  return !hosts || hosts->count(*owner) > 0;
}

}  // namespace

GiveBackOutcome giveBackOn(OutputLink& link, const Owed& owed, const std::function<bool(const SinkEntry&)>& removable,
                           Settling& settling, double now) {
  GiveBackOutcome result;
  result.left = owed;
  if (!owed.empty()) {
    size_t movedBack = 0;
    const auto streams = giveBackStreams(link, owed.sink, owed.output, owed.output, owed.moved, &movedBack);
    if (streams) result.left.moved = *streams;
    // After the streams: they are back where they play before their
    // outputs sound again.
    const auto mutes = giveBackMutes(link, owed.silenced, settling, now);
    result.left.silenced = mutes.left;
    result.waiting = mutes.waiting;
    result.gave = movedBack > 0 || mutes.confirmed;
  }
  if (const auto sinks = link.sinks()) {
    for (const auto& sink : *sinks) {
      if (sink.module == PA_INVALID_INDEX || !removable(sink)) continue;
      if (sink.name != owed.sink && !sink.output.empty())
        giveBackStreams(link, sink.name, sink.output, sink.output, {});
      if (!link.unload(sink.module)) continue;
      result.gave = true;
      // What still played on it the server has put elsewhere.
      if (sink.name == owed.sink) result.left.moved.clear();
    }
  }
  result.answered = link.live();
  return result;
}

bool orphaned(OutputLink& link, const SinkEntry& sink, std::optional<std::set<pid_t>>& hosts) {
  return isOurs(sink.name) && !sinkOwnerRuns(link, sink, hosts);
}

std::string freeSinkName(OutputLink& link, const std::vector<SinkEntry>& present, const std::filesystem::path& folder,
                         const std::function<bool(const SinkEntry&)>& ownLeftover) {
  for (unsigned slot = 0; slot < 2; ++slot) {
    if (!findSink(present, sinkName(folder, slot))) return sinkName(folder, slot);
  }
  std::optional<std::set<pid_t>> hosts;
  for (unsigned slot = 0; slot < 2; ++slot) {
    const SinkEntry* held = findSink(present, sinkName(folder, slot));
    if (held->module == PA_INVALID_INDEX) continue;
    if (!ownLeftover(*held) && !orphaned(link, *held, hosts)) continue;
    if (!held->output.empty()) giveBackStreams(link, held->name, held->output, held->output, {});
    if (link.unload(held->module)) return held->name;
    if (!link.live()) return {};
  }
  std::string name;
  for (unsigned slot = 2; name.empty() || findSink(present, name); ++slot) name = sinkName(folder, slot);
  return name;
}

}  // namespace platform::linux::pulse
