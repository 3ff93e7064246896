#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/event_poster.h"
#include "platform/linux/mac_key_symbols.h"
#include "platform/linux/x11_key_table.h"
#include "platform/linux/x11_spare_key_codes.h"

namespace platform::linux {

// Finds the X key, level and group that type what the device asks for, in
// the map as it is now and the group in force (the one the user locked, of
// the several a map may hold), lending a spare code for a symbol the map
// lacks. It only plans: the poster presses what it says.
class X11KeyPlanner {
 public:
  X11KeyPlanner(Display* display, bool xkb, X11SpareKeyCodes& spares);

  // How a key symbol is typed: a key and the modifiers that give its level,
  // and the group it is latched to for the key, when not the one in force.
  struct Plan {
    KeyCode code;
    unsigned mods;
    std::optional<unsigned> latch;
  };
  enum class Use {
    // Typing the character: only a key of the group in force, or a spare,
    // so that what the user's group types is what comes out.
    character,
    // A shortcut or a key by its symbol: a key of any group stands, as the
    // computer's own keyboard does (programs match shortcuts across groups).
    key,
  };
  // The X key and the modifier keys a device's key-down goes out with.
  struct Key {
    KeyCode code;
    std::set<KeyCode> modifiers;
    std::optional<unsigned> latch;  // the group its presses go out in
  };

  // Reads the map again (after a change of keyboard or layout) and hands
  // its empty codes to the spares.
  void readMap();
  // Follows the group the server says is in force.
  void followGroup(int base, int locked);

  // How to type one key symbol: a key of the map at the level that needs the
  // fewest modifiers, or a spare key code lent to it.
  std::optional<Plan> plan(KeySym sym, Use use);
  // Lends, as one batch, the spares that the characters of `text` from
  // `from` on need (those no group types), as many as the spares hold; the
  // end of the characters that batch covers (past `from`).
  size_t lendAhead(const std::u32string& text, size_t from);
  // A key-down on the keyboard the device shows: a character key pressed
  // alone or with shift types its character as text does; with Ctrl, Alt or
  // Super it is a shortcut on the key of its unshifted character; other keys
  // go by the symbol of their position.
  std::optional<Key> keyFor(const InputEvent& event, ShownKeyboard shown);
  // The modifier keys that give a level: one key for each real modifier.
  std::set<KeyCode> levelModifiers(unsigned mods) const;
  // The modifier keys the device's modifier flags stand for.
  std::set<KeyCode> modifiersFor(uint64_t flags);
  // The key and modifiers of `sym` in the group in force or another, with
  // nothing lent for it.
  std::optional<X11KeyTable::Stroke> anyGroup(KeySym sym) const { return table_.anyGroup(sym, group_); }

  unsigned group() const { return group_; }
  unsigned groups() const { return table_.groups(); }

 private:
  KeyCode modifierCode(KeySym sym, KeySym fallback);
  // Whether typing `sym` as a character needs a spare: no group has it.
  bool needsSpare(KeySym sym) const;

  Display* display_;
  bool xkb_;
  X11SpareKeyCodes& spares_;
  X11KeyTable table_;
  unsigned group_ = 0;
  int userGroup_ = 0;  // as the server gave it, before the map's groups wrap it
};

}  // namespace platform::linux
