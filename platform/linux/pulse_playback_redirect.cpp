#include "platform/linux/pulse_playback_redirect.h"

#include <pulse/def.h>

#include "platform/linux/pulse_marks.h"

namespace platform::linux::pulse {

uint32_t PlaybackRedirect::meantSink(uint32_t sink, const char* target) const {
  if (sink != PA_INVALID_INDEX || !target) return sink;
  for (const auto& [index, name] : sinkNames_) {
    if (name == target) return index;
  }
  return sink;
}

PlaybackRedirect::Before PlaybackRedirect::before() const {
  if (!tap_) return {};
  return {from_, moved_};
}

PlaybackRedirect::Step PlaybackRedirect::take(OutputLink& link, AudioSystem::SinkID sink, const std::string& target,
                                              const std::string& realOutput, const Before& before,
                                              const OwnSink& ownSink, std::optional<Owed>& owed) {
  const auto sinks = link.sinks();
  const auto inputs = link.inputs();
  if (!sinks || !inputs) return Step::noAnswer;
  const SinkEntry* entry = findSink(*sinks, target);
  if (!entry) return Step::noSink;
  // The outputs are muted by these indices, which the connection's first
  // look may not have learnt yet.
  for (const auto& other : *sinks) sinkNames_[other.index] = other.name;
  std::map<uint32_t, std::string> moved;
  leftovers_.clear();
  for (const auto& other : *sinks) {
    if (other.owner == ownMark_ && !ownSink(other.name)) leftovers_.insert(other.index);
  }
  for (const auto& input : *inputs) {
    if (input.sink == entry->index || input.process == self_) continue;
    const SinkEntry* from = findSink(*sinks, input.sink);
    const std::string fromName = from ? from->name : realOutput;
    // On another host's tap: that host's to give back. One of this
    // process's that a give-back left is ours: its streams come along.
    if (isOurs(fromName) && !ownSink(fromName) && !leftovers_.count(input.sink)) continue;
    if (const auto earlier = before.moved.find(input.index); earlier != before.moved.end()) {
      moved[input.index] = earlier->second;
    } else if (const auto left = owed ? owed->moved.find(input.index) : std::map<uint32_t, std::string>::iterator();
               owed && left != owed->moved.end()) {
      // Left on a sink of ours by a give-back that ran out of time.
      moved[input.index] = left->second;
    } else if (const auto came = followed_.find(input.index); came != followed_.end()) {
      const SinkEntry* origin = findSink(*sinks, came->second);
      moved[input.index] = origin ? origin->name : realOutput;
    } else {
      moved[input.index] = isOurs(fromName) ? realOutput : fromName;
    }
  }
  tap_ = sink;
  tapIndex_ = entry->index;
  from_ = before.from.empty() ? realOutput : before.from;
  moved_ = std::move(moved);
  followed_.clear();
  // A tap handed over keeps what the outputs had before the first. Only an
  // output that plays is silenced and given back: one muted already is its
  // user's. What a give-back of ours still owes an output is what it gets
  // back.
  usersOwn_.insert(lostUsers_.begin(), lostUsers_.end());
  for (const auto& other : *sinks) {
    if (isOurs(other.name) || silenced_.count(other.name) || usersOwn_.count(other.name)) continue;
    if (const auto left = owed ? owed->silenced.find(other.name) : std::map<std::string, bool>::iterator();
        owed && left != owed->silenced.end()) {
      silenced_.emplace(other.name, left->second);
      owed->silenced.erase(left);
    } else if (other.muted) {
      usersOwn_.insert(other.name);
    } else {
      silenced_.emplace(other.name, false);
    }
  }
  if (owed) owed->moved.clear();
  return Step::done;
}

void PlaybackRedirect::muteSilenced(OutputLink& link) {
  std::vector<std::pair<uint32_t, bool>> mutes;
  for (const auto& [index, name] : sinkNames_) {
    if (!silenced_.count(name)) continue;
    mutes.emplace_back(index, true);
    muteAsked_[name] = ++muteAsks_;
  }
  link.mute(mutes);
}

PlaybackRedirect::Step PlaybackRedirect::moveAll(OutputLink& link, const OwnSink& ownSink) {
  // Everything not on the tap now, not only what was listed: a stream may
  // have come while the lock was let go.
  const auto inputs = link.inputs();
  if (!inputs) return Step::noAnswer;
  std::vector<std::pair<uint32_t, uint32_t>> moves;
  for (const auto& input : *inputs) {
    if (input.sink == tapIndex_ || input.process == self_) continue;
    if (const auto name = sinkNames_.find(input.sink); name != sinkNames_.end()) {
      if (isOurs(name->second) && !ownSink(name->second) && !leftovers_.count(input.sink)) continue;
    }
    moves.emplace_back(input.index, tapIndex_);
  }
  const auto answers = link.move(moves);
  const auto done = size_t(std::count(answers.begin(), answers.end(), 1));
  if (done != moves.size() && !link.live()) return Step::noAnswer;
  return Step::done;
}

Owed PlaybackRedirect::release(const std::string& sinkName) {
  // Cleared first: the streams moved back are not followed onto the tap.
  tap_.reset();
  tapIndex_ = PA_INVALID_INDEX;
  Owed left;
  left.sink = sinkName;
  left.owner = ownMark_;
  left.output = from_;
  left.moved = std::move(moved_);
  left.silenced = std::move(silenced_);
  auto followed = std::move(followed_);
  moved_.clear();
  followed_.clear();
  silenced_.clear();
  muteAsked_.clear();
  usersOwn_.clear();
  lostUsers_.clear();
  for (const auto& [input, from] : followed) {
    if (const auto name = sinkNames_.find(from); name != sinkNames_.end()) left.moved.emplace(input, name->second);
  }
  return left;
}

Owed PlaybackRedirect::owedNow(const std::string& sinkName, const std::optional<Owed>& owed) const {
  Owed now;
  now.sink = sinkName;
  now.owner = ownMark_;
  now.output = from_;
  now.moved = moved_;
  // Those that came while the tap stood, by the name of the sink each came
  // from (the output it stands for when that name is not known, or is a
  // sink of ours).
  for (const auto& [index, from] : followed_) {
    if (moved_.count(index)) continue;
    const auto name = sinkNames_.find(from);
    const bool known = name != sinkNames_.end() && !isOurs(name->second);
    now.moved.emplace(index, known ? name->second : from_);
  }
  now.silenced = silenced_;
  // An output a give-back of ours still owes and that is gone meanwhile.
  if (owed) now.silenced.insert(owed->silenced.begin(), owed->silenced.end());
  return now;
}

bool PlaybackRedirect::streamSeen(OutputAsks& asks, uint32_t input, uint32_t sink, uint32_t meant,
                                  const std::string& process) {
  if (!tap_ || tapIndex_ == PA_INVALID_INDEX || sink == tapIndex_ || process == self_) return false;
  if (const auto name = sinkNames_.find(sink); name != sinkNames_.end() && isOurs(name->second)) return false;
  const bool changed = !moved_.count(input) && followed_.emplace(input, meant).second;
  asks.askMove(input, tapIndex_);
  return changed;
}

void PlaybackRedirect::streamGone(uint32_t input) {
  moved_.erase(input);
  followed_.erase(input);
}

bool PlaybackRedirect::outputSeen(OutputAsks& asks, uint32_t index, const std::string& name, bool muted,
                                  std::optional<Owed>& owed) {
  if (!tap_ || name.empty() || isOurs(name) || usersOwn_.count(name)) return false;
  // Looked at after how many of our asks: a state asked for before our
  // last mute says nothing of its user.
  const uint64_t seenAfter = looks_.empty() ? 0 : looks_.front();
  const auto kept = silenced_.find(name);
  if (const auto left = owed ? owed->silenced.find(name) : std::map<std::string, bool>::iterator();
      kept == silenced_.end() && owed && left != owed->silenced.end()) {
    // Ours, whatever mute it came back with: kept muted from now on, as
    // asked now (its user's from their next change).
    silenced_.emplace(name, left->second);
    owed->silenced.erase(left);
    muteAsked_[name] = ++muteAsks_;
    if (!muted) asks.askMute(index, true);
    return true;
  }
  // New while the tap stands: its user's when it is muted already.
  if (kept == silenced_.end() && muted) {
    usersOwn_.insert(name);
    return false;
  }
  const auto asked = muteAsked_.find(name);
  // New and playing, or ours and not muted yet: silenced now.
  if (kept == silenced_.end() || asked == muteAsked_.end()) {
    const bool added = silenced_.emplace(name, false).second;
    if (!muted) {
      muteAsked_[name] = ++muteAsks_;
      asks.askMute(index, true);
    }
    return added;
  }
  // Muted as we set it; or looked at before our mute was asked: nothing
  // said of its user.
  if (muted || asked->second > seenAfter) return false;
  // Unmuted by someone else since: the output is its user's, as they set
  // it now and whatever they set later, and nothing of ours is given back.
  silenced_.erase(kept);
  muteAsked_.erase(asked);
  usersOwn_.insert(name);
  return true;
}

std::optional<bool> PlaybackRedirect::keptMute(const std::string& name) const {
  const auto kept = silenced_.find(name);
  if (kept == silenced_.end()) return std::nullopt;
  return kept->second;
}

bool PlaybackRedirect::keepMute(uint32_t index, bool muted) {
  const auto name = sinkNames_.find(index);
  const auto kept = name == sinkNames_.end() ? silenced_.end() : silenced_.find(name->second);
  if (kept == silenced_.end()) return false;
  kept->second = muted;
  return true;
}

void PlaybackRedirect::forget() {
  sinkNames_.clear();
  tap_.reset();
  tapIndex_ = PA_INVALID_INDEX;
  moved_.clear();
  followed_.clear();
  // What they had is in the record, given back at the next connection.
  silenced_.clear();
  muteAsked_.clear();
  lostUsers_.insert(usersOwn_.begin(), usersOwn_.end());
  usersOwn_.clear();
  looks_.clear();
}

}  // namespace platform::linux::pulse
