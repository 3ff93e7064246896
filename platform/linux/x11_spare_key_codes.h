#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/clock.h"
#include "platform/linux/x11_focus_ping.h"
#include "platform/linux/x11_key_table.h"

namespace platform::linux {

// Key codes that had no symbols, lent to symbols the map lacks: a code is
// mapped to the symbol and typed, which types it in every group.
//
// A code is lent again only once the program in front has read the key
// typed on it: a program looks a key up in the map as it is when it reads
// it, so a code remapped before then would type the later symbol. The proof
// is the focus ping's answer; a program that takes none is given a short
// pause instead.
class X11SpareKeyCodes {
 public:
  // A lent spare holds its symbol at both levels of one group.
  static constexpr int width = 2;
  // How long the program in front is given to show it read the keys typed
  // on the spares before one is lent again, and the pause in place of that
  // proof where the program cannot be asked.
  static constexpr double readPatience = 1.0;
  static constexpr double readPause = 0.05;

  struct Hooks {
    // Takes in the events that have arrived on the connection (the ping's
    // answer among them), without waiting.
    std::function<void()> pump;
    // Whether a key the device holds went out on the code.
    std::function<bool(KeyCode)> held;
  };
  X11SpareKeyCodes(Display* display, X11FocusPing& ping, tavrin::ClockPtr clock, Hooks hooks);

  // Takes the spares of a map read afresh: a spare someone else has mapped
  // since is no longer ours, one a new layout emptied is ours again.
  void follow(const X11KeyTable& table);
  // A notice of the server's map that only tells of a spare this lent.
  bool ownChange(const XkbMapNotifyEvent& change) const;
  bool lends(KeyCode code) const { return lent_.count(code) > 0; }
  // Notes a key typed on `code`, when it is a lent spare.
  void typedOn(KeyCode code);
  // The spare lent to `sym` already, noted as typed on.
  std::optional<KeyCode> lentTo(KeySym sym);
  // Lends a spare to `sym` (noting the change in `table`) and notes it typed
  // on; none when every spare is held.
  std::optional<KeyCode> lend(KeySym sym, X11KeyTable& table);
  // Gives every lent code its empty mapping back.
  void giveBack();

 private:
  std::optional<KeyCode> toLend();
  void awaitRead();
  void pollDisplay(double seconds);

  Display* display_;
  X11FocusPing& ping_;
  tavrin::ClockPtr clock_;
  Hooks hooks_;
  std::vector<KeyCode> spares_;
  std::map<KeyCode, KeySym> lent_;
  // When each spare was last typed on, to lend the one longest unused.
  std::map<KeyCode, uint64_t> used_;
  uint64_t uses_ = 0;
  // Spares typed on since the program in front last showed it had read
  // everything before.
  std::set<KeyCode> unread_;
};

}  // namespace platform::linux
