#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/audio_system.h"
#include "platform/linux/pulse_calls.h"
#include "platform/linux/pulse_owed_record.h"

namespace platform::linux::pulse {

// The playback redirected onto a sink of ours: which streams it moved and
// from where, the streams that came while it stood, and the outputs it
// muted with the mute each gets back. Everything under the server loop's
// lock; it talks to the server only through the link it is handed.
//
// While the tap stands, every other output that plays is muted, so that a
// stream the server starts on one of them plays nothing before it is moved.
// Only an output muted here is given back: one muted already stays its
// user's, and one its user unmutes (or mutes again) meanwhile is its user's
// from then on, left as they set it. A mute set through keepMute changes
// what is given back, not the output. Streams of this process and streams
// on another host's sink stay where they are.
class PlaybackRedirect {
 public:
  // Whether a sink name is one this process made and has not destroyed.
  using OwnSink = std::function<bool(const std::string&)>;

  // `ownMark`: this process as a sink's owner; `self`: its process id as
  // the server's streams name it.
  PlaybackRedirect(std::string ownMark, std::string self) : ownMark_(std::move(ownMark)), self_(std::move(self)) {}

  // ---- The server's sinks by index, as its events tell them
  void sinkSeen(uint32_t index, const std::string& name) { sinkNames_[index] = name; }
  void sinkGone(uint32_t index) { sinkNames_.erase(index); }
  // The sink a stream plays on (`sink`), or the one it asked for by name
  // (`target`) while it is linked nowhere yet.
  uint32_t meantSink(uint32_t sink, const char* target) const;

  bool standing() const { return tap_.has_value(); }
  bool holds(AudioSystem::SinkID sink) const { return tap_ == sink; }

  enum class Step { done, noAnswer, noSink };
  // What a handed-over redirect keeps: where the first came from.
  struct Before {
    std::string from;
    std::map<uint32_t, std::string> moved;
  };
  Before before() const;
  // The first step of a redirect onto our sink `sink` named `target`: finds
  // what to move and what to mute. What a give-back of ours still owes
  // (`owed`) comes into it. Nothing is asked of the server but its lists.
  Step take(OutputLink& link, AudioSystem::SinkID sink, const std::string& target, const std::string& realOutput,
            const Before& before, const OwnSink& ownSink, std::optional<Owed>& owed);
  // Mutes every output it silences, all at once, before a stream moves.
  void muteSilenced(OutputLink& link);
  // Moves everything not on the tap now onto it.
  Step moveAll(OutputLink& link, const OwnSink& ownSink);
  // Ends the redirect: what it owes, on the sink named `sinkName` (empty:
  // gone), the output it replaced as `output`. Nothing is asked here.
  Owed release(const std::string& sinkName);
  // What the record says while it stands, on the sink named `sinkName`;
  // `owed` is what a give-back of ours still owes besides.
  Owed owedNow(const std::string& sinkName, const std::optional<Owed>& owed) const;

  // ---- The server's events, from its loop's thread
  // A stream that appears or moves while the tap stands (`sink` where it
  // plays, `meant` where it was meant to): asked onto the tap. Whether what
  // the record says changed.
  bool streamSeen(OutputAsks& asks, uint32_t input, uint32_t sink, uint32_t meant, const std::string& process);
  void streamGone(uint32_t input);
  // A look at a sink is asked, or answered (in the order asked).
  void lookAsked() { looks_.push_back(muteAsks_); }
  void lookAnswered() {
    if (!looks_.empty()) looks_.pop_front();
  }
  // An output's state as the server tells it, from the oldest look: a new
  // output that plays is silenced; one we silenced that someone else
  // unmuted since our mute is its user's. One that a give-back of ours
  // still owes (`owed`: it comes back after the server started again, muted
  // by the server's saved state of our mute) is silenced as ours, and gets
  // back what is owed. Whether what is kept changed.
  bool outputSeen(OutputAsks& asks, uint32_t index, const std::string& name, bool muted, std::optional<Owed>& owed);

  // The mute a silenced output gets back, or none for another.
  std::optional<bool> keptMute(const std::string& name) const;
  // Keeps `muted` as what the silenced output `index` gets back; false for
  // an output it does not silence.
  bool keepMute(uint32_t index, bool muted);
  // The connection went: everything of that server is gone. The outputs
  // whose mute was their user's stay so for the next tap of this run: the
  // server brings them back as it saved them, a moment after they appear.
  void forget();
  // The tap a connection that went held is given up.
  void dropLost() { lostUsers_.clear(); }

 private:
  const std::string ownMark_;
  const std::string self_;
  std::map<uint32_t, std::string> sinkNames_;
  // Our sink the playback is on, and its index on the server.
  std::optional<AudioSystem::SinkID> tap_;
  uint32_t tapIndex_ = UINT32_MAX;
  // The default output before the first redirect of a hand-over.
  std::string from_;
  // Where each moved stream came from.
  std::map<uint32_t, std::string> moved_;
  // Streams that came while the tap stood: the index of the sink each came
  // from (its name is looked up when it is given back).
  std::map<uint32_t, uint32_t> followed_;
  // The outputs muted while the tap stands, by name: the mute their user
  // wants once it goes.
  std::map<std::string, bool> silenced_;
  // When we last asked each of them to be muted (a count of our asks): a
  // state the server tells of that was asked for before then says nothing.
  std::map<std::string, uint64_t> muteAsked_;
  uint64_t muteAsks_ = 0;
  // Outputs whose mute is their user's while the tap stands, and those that
  // were when the connection went.
  std::set<std::string> usersOwn_;
  std::set<std::string> lostUsers_;
  // This process's sinks that no tap of it holds (a give-back left them),
  // by index: their streams are ours.
  std::set<uint32_t> leftovers_;
  // The ask-count at each look at a sink not yet answered, oldest first.
  std::deque<uint64_t> looks_;
};

}  // namespace platform::linux::pulse
