#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;

namespace platform::linux {

// The X keyboard map as XKB keeps it: for every key code, the symbols of
// each of its groups by level, and the modifiers that pick each level. A
// desktop with several layouts keeps them as the groups of one map, so a
// symbol is looked for in the group in force; a key with fewer groups than
// that one stands in it for one of its own, as the server does (wrapped,
// clamped or redirected). Without XKB the core map stands for it: its first
// two columns one group of two levels, the next two a second group.
//
// Only the levels that modifier keys of the map can reach without locking
// anything count: those of shift, of the third level (AltGr) and of the
// fifth.
//
// Symbols are compared by the character they type: a layout may bind the
// named symbol of a letter or its Unicode one, and either types it.
class X11KeyTable {
 public:
  // The key that types a symbol, and the real modifiers (X masks) that must
  // be down with it.
  struct Stroke {
    uint8_t code = 0;
    unsigned mods = 0;
    bool operator==(const Stroke&) const = default;
  };

  // Reads the map of the display's core keyboard; empty when it cannot.
  static X11KeyTable read(Display* display, bool xkb);

  // The key of `group` (the effective group) that types `sym`, at the level
  // that needs the fewest modifiers; lower key codes first among equals.
  std::optional<Stroke> inGroup(unsigned long sym, unsigned group) const;
  // The same in `group` first, then in each group of the map in turn.
  std::optional<Stroke> anyGroup(unsigned long sym, unsigned group) const;
  // No symbol in any group: a code free to lend.
  bool empty(int code) const;
  // One group whose every level types `sym`: a code lent to it.
  bool holdsOnly(int code, unsigned long sym) const;
  // Notes that `code` now types `sym` alone, in every group (a spare mapped
  // to it), without reading the map again.
  void holdOnly(int code, unsigned long sym);
  // A key that holds exactly the modifier `bit` (one X modifier mask bit)
  // and locks nothing.
  std::optional<uint8_t> modifierKey(unsigned bit) const;
  // The most groups a key of the map has.
  unsigned groups() const { return groups_; }
  int minCode() const { return minCode_; }
  int maxCode() const { return minCode_ + int(keys_.size()) - 1; }

 private:
  struct Level {
    unsigned long sym = 0;
    std::optional<unsigned> mods;  // none: no reachable modifiers pick it
    char32_t character = 0;        // what it types; 0: none
  };
  static bool types(const Level& level, unsigned long sym, char32_t character) {
    return level.sym == sym || (character != 0 && level.character == character);
  }
  struct Key {
    std::vector<std::vector<Level>> groups;
    uint8_t groupInfo = 0;
    uint8_t modmap = 0;
  };
  const Key* key(int code) const;
  std::optional<unsigned> groupOf(const Key& key, unsigned group) const;
  void findModifierKeys();

  int minCode_ = 8;
  std::vector<Key> keys_;
  unsigned groups_ = 1;
  std::array<uint8_t, 8> modifierKeys_{};
};

}  // namespace platform::linux
