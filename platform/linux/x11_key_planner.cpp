#include "platform/linux/x11_key_planner.h"

#include <X11/keysym.h>

#include <algorithm>

namespace platform::linux {

X11KeyPlanner::X11KeyPlanner(Display* display, bool xkb, X11SpareKeyCodes& spares)
    : display_(display), xkb_(xkb), spares_(spares) {}

void X11KeyPlanner::readMap() {
  table_ = X11KeyTable::read(display_, xkb_);
  followGroup(userGroup_, 0);
  spares_.follow(table_);
}

void X11KeyPlanner::followGroup(int base, int locked) {
  userGroup_ = base + locked;
  const int count = int(std::max(1u, table_.groups()));
  group_ = unsigned((userGroup_ % count + count) % count);
}

std::optional<X11KeyPlanner::Plan> X11KeyPlanner::plan(KeySym sym, Use use) {
  auto stroke = use == Use::character ? table_.inGroup(sym, group_) : table_.anyGroup(sym, group_);
  if (stroke) {
    spares_.typedOn(stroke->code);
    return Plan{stroke->code, stroke->mods, std::nullopt};
  }
  // A character of another group: that group latched for its key alone,
  // which leaves the user's group as it was and the map untouched.
  for (unsigned other = 0; use == Use::character && xkb_ && other < table_.groups(); ++other) {
    if (other == group_) continue;
    if (auto there = table_.inGroup(sym, other)) return Plan{there->code, there->mods, other};
  }
  if (!spares_.lentTo(sym)) spares_.lend({sym}, table_);
  if (auto code = spares_.lentTo(sym)) {
    spares_.typedOn(*code);
    return Plan{*code, 0, std::nullopt};
  }
  return std::nullopt;
}

bool X11KeyPlanner::needsSpare(KeySym sym) const {
  if (table_.inGroup(sym, group_)) return false;
  for (unsigned other = 0; xkb_ && other < table_.groups(); ++other) {
    if (other != group_ && table_.inGroup(sym, other)) return false;
  }
  return true;
}

size_t X11KeyPlanner::lendAhead(const std::u32string& text, size_t from) {
  const size_t room = spares_.capacity();
  std::vector<KeySym> batch;
  size_t end = from;
  for (; end < text.size(); ++end) {
    const KeySym sym = keysymForCodePoint(text[end]);
    if (std::find(batch.begin(), batch.end(), sym) != batch.end() || !needsSpare(sym)) continue;
    if (batch.size() == room) break;
    batch.push_back(sym);
  }
  if (!batch.empty()) spares_.lend(batch, table_);
  return std::max(end, from + 1);
}

std::optional<X11KeyPlanner::Key> X11KeyPlanner::keyFor(const InputEvent& event, ShownKeyboard keyboard) {
  auto shown = shownCharacters(event.keyCode, keyboard);
  if (shown && !(event.flags & (flag::control | flag::option | flag::command))) {
    // A character, typed as text types it: only the modifiers its level
    // needs in the group in force.
    auto p = plan(keysymForCodePoint((event.flags & flag::shift) ? shown->shifted : shown->plain), Use::character);
    if (!p) return std::nullopt;
    return Key{p->code, levelModifiers(p->mods), p->latch};
  }
  auto sym = shown ? std::optional<uint32_t>(keysymForCodePoint(shown->plain)) : keysymForMacKeyCode(event.keyCode);
  if (!sym) return std::nullopt;
  auto p = plan(*sym, Use::key);
  if (!p) return std::nullopt;
  auto wanted = modifiersFor(event.flags);
  wanted.merge(levelModifiers(p->mods));
  return Key{p->code, wanted, std::nullopt};
}

std::set<KeyCode> X11KeyPlanner::levelModifiers(unsigned mods) const {
  std::set<KeyCode> codes;
  for (unsigned bit = 1; bit <= Mod5Mask; bit <<= 1) {
    if (!(mods & bit)) continue;
    if (auto code = table_.modifierKey(bit)) codes.insert(*code);
  }
  return codes;
}

std::set<KeyCode> X11KeyPlanner::modifiersFor(uint64_t flags) {
  std::set<KeyCode> codes;
  auto add = [&](uint64_t mask, uint64_t leftBit, uint64_t rightBit, KeySym left, KeySym right) {
    if (!(flags & mask)) return;
    bool isRight = flags & rightBit;
    if (isRight) codes.insert(modifierCode(right, left));
    if ((flags & leftBit) || !isRight) codes.insert(modifierCode(left, left));
  };
  add(flag::shift, flag::leftShift, flag::rightShift, XK_Shift_L, XK_Shift_R);
  add(flag::control, flag::leftControl, flag::rightControl, XK_Control_L, XK_Control_R);
  add(flag::option, flag::leftOption, flag::rightOption, XK_Alt_L, XK_Alt_R);
  add(flag::command, flag::leftCommand, flag::rightCommand, XK_Super_L, XK_Super_R);
  codes.erase(0);
  return codes;
}

KeyCode X11KeyPlanner::modifierCode(KeySym sym, KeySym fallback) {
  for (KeySym wanted : {sym, fallback}) {
    if (auto stroke = table_.anyGroup(wanted, group_); stroke && stroke->mods == 0) return stroke->code;
  }
  return KeyCode(XKeysymToKeycode(display_, fallback));
}

}  // namespace platform::linux
