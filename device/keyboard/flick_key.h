#pragma once

// One key of the kana flick keyboard: up to five outputs, one for a tap and
// one for each direction the finger may flick towards.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin {

// The two pages of the kana flick keyboard.
enum class FlickPage { kana, numbers };

// Where a touch went from where it began; the raw values index a flick key's
// outputs.
enum class FlickDirection : uint8_t { center = 0, left = 1, up = 2, right = 3, down = 4 };

namespace FlickDirections {

inline constexpr std::array<FlickDirection, 5> allCases{
    FlickDirection::center, FlickDirection::left, FlickDirection::up, FlickDirection::right, FlickDirection::down};

// The direction with this raw value, or nothing outside 0 … 4.
constexpr std::optional<FlickDirection> fromRawValue(int raw) {
  if (raw < 0 || raw > 4) return std::nullopt;
  return static_cast<FlickDirection>(raw);
}

// A move shorter than `threshold` is a tap; otherwise the larger of the two
// components decides, a tie going sideways (y grows downwards).
FlickDirection from(double dx, double dy, double threshold);

}  // namespace FlickDirections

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

  static FlickOutput text(std::string text) { return FlickOutput{Text{std::move(text)}}; }
  static FlickOutput key(uint16_t code) { return FlickOutput{Key{code}}; }

  // The cap texts of the key outputs (space is the input method's convert
  // key); built once on first use, then only read.
  static const std::map<uint16_t, std::string>& keyLabels();

  // The text itself, or the key's cap text ("" for a key with none).
  std::string label() const;

  bool operator==(const FlickOutput&) const = default;
};

// A kana flick key: one output or none for each of the five directions,
// indexed by the direction's raw value.
struct FlickKey {
  std::array<std::optional<FlickOutput>, 5> outputs{};

  FlickKey() = default;
  // The outputs in direction order; missing ones are absent, extra ones dropped.
  FlickKey(std::initializer_list<std::optional<FlickOutput>> outputs);
  // Texts in direction order; an empty text leaves its direction without output.
  static FlickKey kana(std::initializer_list<std::string_view> texts);

  const std::optional<FlickOutput>& output(FlickDirection direction) const {
    return outputs[static_cast<size_t>(direction)];
  }

  // The centre output's label, "" without one.
  std::string label() const;

  // The texts repeated taps step through: the text outputs in direction order,
  // without the corner brackets a key may also offer.
  std::vector<std::string> toggleCycle() const;

  bool operator==(const FlickKey&) const = default;
};

}  // namespace tavrin
