#pragma once

// How the cap of a key is labelled, in the manner of a Mac keyboard. Drawing
// it is the caller's.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "device/keyboard/key_def.h"

namespace tavrin {

namespace key_legends {

enum class Side { left, right };

// One text in the middle of the cap.
struct Center {
  std::string text;
  bool operator==(const Center&) const = default;
};

// The shifted text above the plain label.
struct Pair {
  std::string upper;
  std::string lower;
  bool operator==(const Pair&) const = default;
};

// One text toward a side.
struct Corner {
  std::string text;
  Side side = Side::left;
  bool operator==(const Corner&) const = default;
};

// A symbol image, named by `name`, toward a side.
struct Symbol {
  std::string name;
  Side side = Side::left;
  bool operator==(const Symbol&) const = default;
};

// A modifier key's symbol and word, toward its side.
struct Modifier {
  std::string symbol;
  std::string word;
  Side side = Side::left;
  bool operator==(const Modifier&) const = default;
};

// The label of a function key.
struct Function {
  std::string label;
  bool operator==(const Function&) const = default;
};

struct Settings {
  bool operator==(const Settings&) const = default;
};

}  // namespace key_legends

struct KeyLegend {
  using Side = key_legends::Side;
  using Center = key_legends::Center;
  using Pair = key_legends::Pair;
  using Corner = key_legends::Corner;
  using Symbol = key_legends::Symbol;
  using Modifier = key_legends::Modifier;
  using Function = key_legends::Function;
  using Settings = key_legends::Settings;

  using Case = std::variant<Center, Pair, Corner, Symbol, Modifier, Function, Settings>;

  Case value{};

  KeyLegend() = default;
  template <class T>
  requires std::is_constructible_v<Case, T&&> KeyLegend(T&& legend) : value(std::forward<T>(legend)) {}

  // The legend of a key's cap: Mac symbols for the special keys, a symbol with
  // a word for the modifiers, the shifted text over the label where there is
  // one, else the label in the middle.
  static KeyLegend legend(const KeyDef& key);
  // The home-row bump: "F" and "J".
  static bool hasHomeBump(const KeyDef& key) { return key.label == "F" || key.label == "J"; }

  bool operator==(const KeyLegend&) const = default;
};

}  // namespace tavrin
