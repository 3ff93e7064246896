#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/linux/x11_focus_ping.h"
#include "platform/linux/x11_key_table.h"

namespace platform::linux {

// Key codes that had no symbols, lent to symbols the map lacks: a code is
// mapped to the symbol and typed, which types it in every group.
//
// Every program on the desktop looks a key up in the map as it holds it when
// it reads the key, and refreshes that map on each notice of a change. A
// program built on plain Xlib fetches the map when it reads its first key
// and asks for the notices only after that fetch: a change made in between
// never reaches it, and it reads that code with no symbol for good. So
// spares are bound in batches, each only once the program in front has read
// every key sent before it (it answers the focus ping sent behind them):
// a code is bound anew only once the key typed on it was read, and no
// change falls into that gap. Nor may a change reach a program while it
// fetches the changes it was told of before: Xlib forgets every notice that
// arrives during that fetch, and that code then reads with no symbol for
// good. A program fetches as it looks a key up, so binding waits until it
// has looked up every key sent, which through an input method is only once
// the method has given the keys back (Hooks::handled). A program that takes
// no pings is given a pause in place of the answer, which grows each time
// the pool has gone round (a program that slow needs more).
//
// What is lent is written on the display's root window, per process, so
// that the next start gives back what one that was killed left bound.
class X11SpareKeyCodes {
 public:
  // A lent spare holds its symbol at both levels of one group.
  static constexpr int width = 2;
  // How long the program in front is given to show it read what was sent
  // before spares are bound anew, and the first pause in place of that proof
  // where the program cannot be asked; the pause doubles with each round of
  // the pool, up to the longest.
  static constexpr double readPatience = 1.0;
  static constexpr double readPause = 0.05;
  static constexpr double longestPause = 0.4;

  struct Hooks {
    // Takes in the events that have arrived on the connection (the ping's
    // answer among them), without waiting.
    std::function<void()> pump;
    // Whether a key the device holds went out on the code.
    std::function<bool(KeyCode)> held;
    // Returns once the input method has handled the key events that went
    // out (at most a few seconds); none: nothing to wait for. A program that
    // reads keys through an XIM server hands each key on as it reads it and
    // looks it up only when the server gives it back, so its answer to the
    // ping does not show that it has looked the keys up.
    std::function<void(size_t events)> handled = nullptr;
  };
  X11SpareKeyCodes(Display* display, X11FocusPing& ping, tavrin::ClockPtr clock, Hooks hooks);

  // Gives back what a run of this host on this machine that has ended left
  // lent on the display (it was killed): each code that still holds only
  // the symbol it was lent to is emptied. Before the map is first read.
  static void giveBackLeftOver(Display* display);

  // Takes the spares of a map read afresh: a spare someone else has mapped
  // since is no longer ours, one a new layout emptied is ours again.
  void follow(const X11KeyTable& table);
  // A notice of the server's map that only tells of a spare this lent.
  bool ownChange(const XkbMapNotifyEvent& change) const;
  bool lends(KeyCode code) const { return lent_.count(code) > 0; }
  // How many symbols one batch can hold: the spares no held key is on.
  size_t capacity() const;
  // Notes a key typed on `code`, when it is a lent spare.
  void typedOn(KeyCode code);
  // Notes that a key event went out (on any code).
  void posted() { ++posted_; }
  // The spare lent to `sym` already.
  std::optional<KeyCode> lentTo(KeySym sym) const;
  // Binds spares to those of `syms` not lent yet, as one batch (as many as
  // there are spares), noting them in `table`; first, where keys went out
  // since, waits for the program in front to have read them.
  void lend(const std::vector<KeySym>& syms, X11KeyTable& table);
  // Gives every lent code its empty mapping back; with `waitForReader`, once
  // the program in front has read the keys typed on them.
  void giveBack(bool waitForReader);

 private:
  void awaitRead();
  void pollDisplay(double seconds);
  void record();
  std::vector<KeyCode> usable() const;

  Display* display_;
  X11FocusPing& ping_;
  tavrin::ClockPtr clock_;
  Hooks hooks_;
  Atom recordName_ = 0;
  std::vector<KeyCode> spares_;
  std::map<KeyCode, KeySym> lent_;
  // When each spare was last typed on, to lend the one longest unused.
  std::map<KeyCode, uint64_t> used_;
  uint64_t uses_ = 0;
  // Spares typed on since the program in front last showed it had read
  // everything before.
  std::set<KeyCode> unread_;
  // Key events that went out since the program in front last showed it had
  // read everything before.
  size_t posted_ = 0;
  // Times a batch had to bind a spare whose key may be unread.
  unsigned rounds_ = 0;
};

}  // namespace platform::linux
