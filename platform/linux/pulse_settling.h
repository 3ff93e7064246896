#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace platform::linux::pulse {

// When each output last changed, as the server's events tell (and as our
// own asks change it): an output is read as it stays only once it has been
// quiet for a moment. A server that brings an output back restores the
// settings it saved for it (its mute among them) a little after the output
// appears, and may do so after our own ask: only a read after the output's
// last change says what it keeps. Times are seconds of one monotonic clock.
class Settling {
 public:
  // How long an output stays quiet before it is read as it stays.
  static constexpr double settleSeconds = 0.3;
  // How long after an output comes the server may still restore what it
  // saved for it. PulseAudio restores before it announces the output.
  // WirePlumber restores in its own time: tens of milliseconds after the
  // output comes on a quiet machine, but on a loaded one after a quiet
  // spell longer than settleSeconds. Read as owed before then, the output
  // can still be muted again by the mute our tap left saved.
  static constexpr double restoreSeconds = 1.5;
  // How often one output is asked for its mute before what keeps changing
  // it is taken for its user.
  static constexpr int asksPerOutput = 3;

  // The output `index` changed at `now`.
  void changed(uint32_t index, double now) { changed_[index] = now; }
  // The output `index` came at `now`: the server may restore its saved
  // state until restoreSeconds later.
  void appeared(uint32_t index, double now);
  void gone(uint32_t index);
  // Whether `index` has been quiet for settleSeconds at `now`, and, if it
  // came while watched, the server's restore is past. An output not heard
  // of before counts as changed now: it may have just appeared (and as
  // come now after serverWasAway).
  bool settled(uint32_t index, double now);
  // Our ask for the mute of the output `name` (at `index`): it changes it.
  void asked(uint32_t index, const std::string& name, double now);
  // Whether `name` was asked and has not settled since.
  bool askPending(uint32_t index, const std::string& name, double now);
  // How often `name` was asked since it last read as owed.
  int asks(const std::string& name) const;
  // `name` reads as owed, or is no longer ours to give back (a tap keeps
  // it muted again).
  void done(const std::string& name);
  void doneAll() { asks_.clear(); }
  // The connection went: every index with it.
  void forget();
  // What is watched from now on is a server that was away (started again,
  // most likely) and has just come back: an output first heard of may
  // have just come, and counts as come when it is first read.
  void serverWasAway() { serverWasAway_ = true; }

 private:
  // When `index` last changed; an output first heard of now counts as
  // changed (or come) now.
  double lastChange(uint32_t index, double now);

  std::map<uint32_t, double> changed_;
  std::map<uint32_t, double> appeared_;
  bool serverWasAway_ = false;
  std::map<std::string, int> asks_;
};

// Seconds of the monotonic clock, for a Settling outside the host's clock.
double monotonicSeconds();

}  // namespace platform::linux::pulse
