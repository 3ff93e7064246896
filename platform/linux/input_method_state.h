#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/input_sources.h"

namespace platform::linux {

// How the engine in use treats the next Latin keys: turns them into kana,
// lets them through, or widens them; unknown until the engine shows its mode.
enum class InputMode { unknown, kana, latin, wideLatin };

// The engine an input method framework has selected, as the sources tell it.
struct InputMethodState {
  std::string framework;  // "ibus", "fcitx5"; empty: no input method
  std::string engine;     // the framework's name of the engine
  std::string language;   // its language code; empty when it names none
  // A plain keyboard layout: the keys type what they show.
  bool layout = false;
  InputMode mode = InputMode::unknown;
  // A layout the framework reads the keys' codes through itself, other than
  // the X keyboard's: a key types that layout's character whatever the X map
  // binds to it, and one bound to a character the layout lacks types nothing.
  bool ownLayout = false;
  bool operator==(const InputMethodState&) const = default;
};

// The mode an engine's mode symbol shows: kana ("あ", "ア", "_ｱ"), Latin
// letters ("A", "_A") or wide Latin letters ("Ａ"); unknown for anything else.
InputMode inputModeOfSymbol(std::string_view symbol);

// The source the system reports for a state. Its identifier names the
// framework and the engine, with ".Japanese" for a kana mode, ".Roman" for a
// Latin one and ".WideRoman" for a wide one; a layout names no language and
// types plain ASCII as the X map has it, unless the framework reads keys
// through a layout of its own; an engine whose mode is unknown does not say
// whether it does. No framework: the one plain source of keys typed as they come.
InputSourceInfo sourceOf(const InputMethodState& state);

// The plain source typed when no input method runs.
inline constexpr const char* plainSourceIdentifier = "org.x.keyboard.keysym";

// The framework and engine a source identifier names; none for one that
// names no engine of a framework.
struct EngineName {
  std::string framework;
  std::string engine;
};
std::optional<EngineName> engineOf(std::string_view identifier);

}  // namespace platform::linux
