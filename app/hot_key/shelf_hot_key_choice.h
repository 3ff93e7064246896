#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/defaults.h"
#include "platform/key_layout.h"

namespace qel::app {

// A key pressed while a new combination is recorded, as the recorder saw it:
// the virtual key code, the event flag bits (platform/input_event.h) and the
// characters it typed ignoring modifiers.
struct KeyDown {
  uint16_t keyCode = 0;
  uint64_t flags = 0;
  std::string characters;
};

// One choice of the global hot key that opens the clipboard window: a key
// with its modifiers, or off. Its stored form is "off" or
// "<key code>:<modifiers>:<key name>" (the name is the rest, ":" included);
// its shown form the modifier symbols and the key name.
struct ShelfHotKeyChoice {
  // The modifier bits of a choice.
  static constexpr uint32_t command = 0x100;
  static constexpr uint32_t shift = 0x200;
  static constexpr uint32_t option = 0x800;
  static constexpr uint32_t control = 0x1000;

  // None: the hot key is off.
  std::optional<uint32_t> keyCode;
  uint32_t modifiers = 0;
  std::string keyName;

  // Control-option-V.
  static ShelfHotKeyChoice defaultChoice() { return {9, control | option, "V"}; }
  static ShelfHotKeyChoice off() { return {}; }

  bool isOff() const { return !keyCode; }
  std::string text() const;
  std::string title() const;

  // Nothing unless the text is "off" or exactly three pieces of which the
  // first two are unsigned 32-bit decimal numbers.
  static std::optional<ShelfHotKeyChoice> parse(std::string_view text);
  // The choice to use at launch: the stored text when it parses, else the
  // older setting's word, else the default. A stored text that does not
  // parse gives the default and stays as it is.
  static ShelfHotKeyChoice saved(const platform::Defaults* defaults);
  // The choice a recorded key makes; nothing unless command, option or
  // control is held. `layout` may be null.
  static std::optional<ShelfHotKeyChoice> recorded(const KeyDown& key, platform::KeyLayout* layout);
  // The key's shown name: a fixed name, else what it types in the current
  // layout, else the characters it typed, upper-cased; "?" at last.
  static std::string nameOfKey(const KeyDown& key, platform::KeyLayout* layout);

  bool operator==(const ShelfHotKeyChoice&) const = default;
};

}  // namespace qel::app
