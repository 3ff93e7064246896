#pragma once

// Keys, shortcuts and system actions as they are on the remote machine. Every
// on-screen keyboard is a Mac keyboard; on a PC host the command bit and the
// command keys reach the PC as its Windows / Super key.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/enum_words.h"
#include "core/host_os.h"
#include "core/input_vocabulary.h"
#include "core/modifiers.h"
#include "device/keyboard/character_map.h"
#include "device/keyboard/key_def.h"
#include "device/keyboard/shortcut_button.h"

namespace tavrin {

// How a PC host's keyboard looks: `pc` relabels the modifiers and rewrites Mac
// shortcuts into PC ones; `macLike` keeps the Mac caps and shortcuts, with
// command acting as the PC's control key and control as its Windows / Super
// key. Stored as the case name; any other word reads as nothing.
enum class PCKeyStyle { pc, macLike };

template <>
struct EnumWords<PCKeyStyle> {
  static constexpr std::array<std::string_view, 2> words{"pc", "macLike"};
};

struct HostKeys {
  HostOS os = HostOS::mac;
  PCKeyStyle style = PCKeyStyle::pc;

  // A Mac host: keys and combinations stay, texts are the Mac texts.
  static const HostKeys mac;
  // The private key code of the PC 半角/全角 key.
  static constexpr uint16_t zenkakuHankaku = 240;
  static constexpr std::string_view ctrlLabel = "ctrl";
  static constexpr std::string_view altLabel = "alt";

  // Modifier key code → the PC key in the same place, and the PC key with the
  // same meaning. Only the left and right control, option and command keys
  // have entries; built once on first use (from any thread).
  static const std::map<uint16_t, KeyAction::Modifier>& placeOnPC();
  static const std::map<uint16_t, KeyAction::Modifier>& meaningOnPC();

  bool printsPCKeys() const { return isPC(os) && style == PCKeyStyle::pc; }
  std::string_view superLabel() const { return os == HostOS::windows ? "⊞" : "super"; }

  // The key with the cap and action it has on this host. `positional` makes a
  // PC-style modifier key the PC key in its place rather than the one with its
  // meaning.
  KeyDef adapt(const KeyDef& key, bool positional) const;

  // A Mac shortcut as the PC should receive it.
  MappedKey translate(uint16_t code, Modifiers modifiers) const;

  // The text of a key combination: Mac symbols, or "Ctrl+Shift+Z" where the
  // host prints PC keys.
  std::string describe(uint16_t code, Modifiers modifiers) const;

  std::string title(SystemAction action) const;
  // The combination that performs the action on a PC host; nothing on a Mac
  // and for locking the screen.
  std::optional<MappedKey> keys(SystemAction action) const;

  std::string title(const ShortcutButton& button) const;
  // The combination a keys button sends, as text, unless its title says it.
  std::optional<std::string> hint(const ShortcutButton& button) const;

  // What the Mac-like style makes of the modifiers and keys actually pressed:
  // control and command trade places.
  Modifiers hardware(Modifiers modifiers) const;
  uint16_t hardware(uint16_t code) const;

  bool operator==(const HostKeys&) const = default;
};

inline constexpr HostKeys HostKeys::mac{HostOS::mac, PCKeyStyle::pc};

}  // namespace tavrin
