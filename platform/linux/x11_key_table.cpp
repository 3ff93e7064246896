#include "platform/linux/x11_key_table.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>

#include "platform/linux/mac_key_symbols.h"

namespace platform::linux {

namespace {

// Keys that only hold a modifier while they are down, in the order they are
// preferred for it: pressing one locks or latches nothing.
constexpr unsigned long plainModifiers[] = {
    XK_Shift_L, XK_Shift_R, XK_ISO_Level3_Shift, XK_ISO_Level5_Shift, XK_Control_L, XK_Control_R, XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,          XK_Super_R,   XK_Hyper_L,   XK_Hyper_R};

// The modifiers a level may be typed with: those of shift, AltGr and the
// fifth level; control and alt would make a shortcut of the key.
bool levelModifier(unsigned long sym) {
  return sym == XK_Shift_L || sym == XK_Shift_R || sym == XK_ISO_Level3_Shift || sym == XK_ISO_Level5_Shift;
}

// What a key type says of one of its levels: each set of real modifiers
// that picks it.
using Choices = std::vector<std::vector<unsigned>>;

}  // namespace

X11KeyTable X11KeyTable::read(Display* display, bool xkb) {
  X11KeyTable table;
  std::vector<std::vector<Choices>> choices;  // key, group -> level -> masks
  if (xkb) {
    XkbDescPtr desc = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!desc) return table;
    table.minCode_ = desc->min_key_code;
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
      Key key;
      key.groupInfo = XkbKeyGroupInfo(desc, code);
      key.modmap = desc->map->modmap ? desc->map->modmap[code] : 0;
      std::vector<Choices> keyChoices;
      for (int group = 0; group < XkbKeyNumGroups(desc, code); ++group) {
        const XkbKeyTypePtr type = XkbKeyKeyType(desc, code, group);
        const int width = XkbKeyGroupWidth(desc, code, group);
        std::vector<Level> levels(static_cast<size_t>(width));
        Choices masks(static_cast<size_t>(width));
        for (int level = 0; level < width; ++level)
          levels[size_t(level)].sym = XkbKeySymEntry(desc, code, level, group);
        if (width > 0) masks[0].push_back(0);
        for (int i = 0; type && i < type->map_count; ++i) {
          const XkbKTMapEntryRec& entry = type->map[i];
          if (entry.active && entry.level < width) masks[entry.level].push_back(entry.mods.mask);
        }
        key.groups.push_back(std::move(levels));
        keyChoices.push_back(std::move(masks));
      }
      table.groups_ = std::max(table.groups_, unsigned(key.groups.size()));
      table.keys_.push_back(std::move(key));
      choices.push_back(std::move(keyChoices));
    }
    XkbFreeKeyboard(desc, 0, True);
  } else {
    int minCode = 0, maxCode = 0, per = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &per);
    if (!syms) return table;
    XModifierKeymap* modmap = XGetModifierMapping(display);
    table.minCode_ = minCode;
    for (int code = minCode; code <= maxCode; ++code) {
      Key key;
      std::vector<Choices> keyChoices;
      for (int group = 0; group < 2 && group * 2 < per; ++group) {
        const KeySym* at = syms + size_t(code - minCode) * per + group * 2;
        const KeySym second = group * 2 + 1 < per ? at[1] : NoSymbol;
        if (at[0] == NoSymbol && second == NoSymbol) break;
        key.groups.push_back({{at[0], {}}, {second == NoSymbol ? at[0] : second, {}}});
        keyChoices.push_back({{0}, {ShiftMask}});
      }
      for (int bit = 0; modmap && bit < 8; ++bit) {
        for (int i = 0; i < modmap->max_keypermod; ++i) {
          if (modmap->modifiermap[bit * modmap->max_keypermod + i] == code) key.modmap |= uint8_t(1u << bit);
        }
      }
      table.groups_ = std::max(table.groups_, unsigned(key.groups.size()));
      table.keys_.push_back(std::move(key));
      choices.push_back(std::move(keyChoices));
    }
    if (modmap) XFreeModifiermap(modmap);
    XFree(syms);
  }
  table.findModifierKeys();
  // The levels reachable with those keys, each with its fewest modifiers;
  // caps lock is never the way to a level.
  unsigned reachable = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const uint8_t code = table.modifierKeys_[bit];
    const Key* key = code ? table.key(code) : nullptr;
    if (key && !key->groups.empty() && levelModifier(key->groups[0][0].sym)) reachable |= 1u << bit;
  }
  for (size_t k = 0; k < table.keys_.size(); ++k) {
    for (size_t g = 0; g < table.keys_[k].groups.size(); ++g) {
      auto& levels = table.keys_[k].groups[g];
      for (size_t level = 0; level < levels.size(); ++level) {
        levels[level].character = characterOfKeysym(uint32_t(levels[level].sym));
        for (unsigned mask : choices[k][g][level]) {
          if ((mask & ~reachable) != 0) continue;
          auto& best = levels[level].mods;
          if (!best || std::popcount(mask) < std::popcount(*best)) best = mask;
        }
      }
    }
  }
  return table;
}

void X11KeyTable::findModifierKeys() {
  for (unsigned bit = 0; bit < 8; ++bit) {
    for (unsigned long wanted : plainModifiers) {
      for (int code = minCode(); code <= maxCode() && !modifierKeys_[bit]; ++code) {
        const Key& k = *key(code);
        if (k.modmap != (1u << bit) || k.groups.empty() || k.groups[0].empty()) continue;
        if (k.groups[0][0].sym == wanted) modifierKeys_[bit] = uint8_t(code);
      }
      if (modifierKeys_[bit]) break;
    }
  }
}

const X11KeyTable::Key* X11KeyTable::key(int code) const {
  if (code < minCode_ || code > maxCode()) return nullptr;
  return &keys_[size_t(code - minCode_)];
}

std::optional<unsigned> X11KeyTable::groupOf(const Key& key, unsigned group) const {
  const auto count = unsigned(key.groups.size());
  if (count == 0) return std::nullopt;
  if (group < count) return group;
  switch (XkbOutOfRangeGroupAction(key.groupInfo)) {
    case XkbClampIntoRange:
      return count - 1;
    case XkbRedirectIntoRange: {
      const unsigned target = XkbOutOfRangeGroupNumber(key.groupInfo);
      return target < count ? target : 0;
    }
    default:
      return group % count;
  }
}

std::optional<X11KeyTable::Stroke> X11KeyTable::inGroup(unsigned long sym, unsigned group) const {
  const char32_t character = characterOfKeysym(uint32_t(sym));
  std::optional<Stroke> best;
  for (int code = minCode(); code <= maxCode(); ++code) {
    const Key& k = *key(code);
    const auto g = groupOf(k, group);
    if (!g) continue;
    for (const Level& level : k.groups[*g]) {
      if (!types(level, sym, character) || !level.mods) continue;
      if (!best || std::popcount(*level.mods) < std::popcount(best->mods)) best = Stroke{uint8_t(code), *level.mods};
    }
    if (best && best->mods == 0) break;
  }
  return best;
}

std::optional<X11KeyTable::Stroke> X11KeyTable::anyGroup(unsigned long sym, unsigned group) const {
  if (auto stroke = inGroup(sym, group)) return stroke;
  for (unsigned other = 0; other < groups_; ++other) {
    if (other == group) continue;
    if (auto stroke = inGroup(sym, other)) return stroke;
  }
  return std::nullopt;
}

bool X11KeyTable::empty(int code) const {
  const Key* k = key(code);
  if (!k) return false;
  return std::all_of(k->groups.begin(), k->groups.end(), [](const auto& levels) {
    return std::all_of(levels.begin(), levels.end(), [](const Level& level) { return level.sym == NoSymbol; });
  });
}

bool X11KeyTable::holdsOnly(int code, unsigned long sym) const {
  const Key* k = key(code);
  if (!k || k->groups.size() != 1 || k->groups[0].empty()) return false;
  return std::all_of(k->groups[0].begin(), k->groups[0].end(), [&](const Level& level) { return level.sym == sym; });
}

void X11KeyTable::holdOnly(int code, unsigned long sym) {
  if (code < minCode_ || code > maxCode()) return;
  keys_[size_t(code - minCode_)].groups = {{Level{sym, 0u, characterOfKeysym(uint32_t(sym))}}};
}

std::optional<uint8_t> X11KeyTable::modifierKey(unsigned bit) const {
  for (unsigned i = 0; i < 8; ++i) {
    if (bit == (1u << i) && modifierKeys_[i]) return modifierKeys_[i];
  }
  return std::nullopt;
}

}  // namespace platform::linux
