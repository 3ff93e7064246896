#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tavrin {

// The two pages of the kana flick keyboard.
enum class FlickPage { kana, numbers };

// What one direction of a flick key gives: a text to type, or a Mac key code
// to press.
struct FlickOutput {
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Key {
    uint16_t code = 0;
    bool operator==(const Key&) const = default;
  };

  std::variant<Text, Key> value{};

  bool operator==(const FlickOutput&) const = default;
};

// A kana flick key: one output or none for each of the five directions
// (centre, left, up, right, down).
struct FlickKey {
  std::array<std::optional<FlickOutput>, 5> outputs{};

  bool operator==(const FlickKey&) const = default;
};

}  // namespace tavrin
