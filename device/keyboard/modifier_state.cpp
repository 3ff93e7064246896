#include "device/keyboard/modifier_state.h"

#include <algorithm>

namespace tavrin {

Modifiers ModifierState::active() const {
  Modifiers result = held();
  if (capsLocked_) result.insert(Modifiers::shift);
  for (size_t i = 0; i < count; ++i) {
    if (modes_[i]) result.insert(flag(keyAt(i)));
  }
  return result;
}

Modifiers ModifierState::held() const {
  Modifiers result;
  for (size_t i = 0; i < count; ++i) {
    if (heldCounts_[i] > 0) result.insert(flag(keyAt(i)));
  }
  return result;
}

bool ModifierState::isLocked(ModifierKey key) const {
  return modes_[index(key)] == Mode::locked || (key == ModifierKey::shift && capsLocked_);
}

void ModifierState::press(ModifierKey key) { ++heldCounts_[index(key)]; }

bool ModifierState::endTouch(ModifierKey key) {
  const size_t i = index(key);
  heldCounts_[i] = std::max(heldCounts_[i] - 1, 0);
  if (heldCounts_[i] > 0) return false;
  if (usedWhileHeld_[i]) {
    usedWhileHeld_[i] = false;
    return false;
  }
  return true;
}

void ModifierState::release(ModifierKey key, double now) {
  if (!endTouch(key)) return;
  const size_t i = index(key);
  if (!modes_[i]) {
    modes_[i] = Mode::once;
    lastTap_[i] = now;
  } else if (modes_[i] == Mode::once && now - lastTap_[i].value_or(0) <= doubleTapWindow) {
    modes_[i] = Mode::locked;
  } else {
    modes_[i].reset();
  }
}

bool ModifierState::releaseTapping(ModifierKey key) {
  if (!endTouch(key)) return false;
  modes_[index(key)].reset();
  return true;
}

void ModifierState::abandon(ModifierKey key) {
  const size_t i = index(key);
  heldCounts_[i] = std::max(heldCounts_[i] - 1, 0);
  if (heldCounts_[i] == 0) usedWhileHeld_[i] = false;
}

Modifiers ModifierState::consumeForKeyPress() {
  const Modifiers result = active();
  for (size_t i = 0; i < count; ++i) {
    if (heldCounts_[i] > 0) usedWhileHeld_[i] = true;
    if (modes_[i] == Mode::once) modes_[i].reset();
  }
  return result;
}

void ModifierState::clearAll() {
  modes_.fill(std::nullopt);
  heldCounts_.fill(0);
  usedWhileHeld_.fill(false);
  capsLocked_ = false;
}

}  // namespace tavrin
