#pragma once

// The parts a user puts on a blank sheet: keys, a MacBook key row, the arrow
// keys, a number pad, and the pointing parts (trackpad, scroll strip, mouse
// button, trackball, stick). Frames are fractions of the sheet.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/enum_words.h"
#include "core/rect.h"
#include "core/uuid.h"
#include "core/wire_coding.h"
#include "core/wire_stream.h"
#include "device/keyboard/keyboard_layouts.h"
#include "device/layouts/key_swap.h"
#include "device/layouts/layout_grid.h"

namespace tavrin {

enum class ScrollAxis { both, vertical, horizontal };
template <>
struct EnumWords<ScrollAxis> {
  static constexpr std::array<std::string_view, 3> words{"both", "vertical", "horizontal"};
};

enum class MouseButton { left, middle, right };
template <>
struct EnumWords<MouseButton> {
  static constexpr std::array<std::string_view, 3> words{"left", "middle", "right"};
};

// The kinds of part, one struct each; stored as {"<case>": {payload}}.
namespace part_kinds {

// One key that sends the swap.
struct Key {
  static constexpr std::string_view wireName = "key";
  KeySwap swap;
  bool operator==(const Key&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.swap);
  }
};

struct Arrows {
  static constexpr std::string_view wireName = "arrows";
  bool operator==(const Arrows&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct NumberPad {
  static constexpr std::string_view wireName = "numberPad";
  bool operator==(const NumberPad&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

// One row of the MacBook keyboard, 0 being the function row; an index past
// either end places the nearest row.
struct MacbookRow {
  static constexpr std::string_view wireName = "macbookRow";
  int64_t row = 0;
  bool operator==(const MacbookRow&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.row);
  }
};

struct Trackpad {
  static constexpr std::string_view wireName = "trackpad";
  bool clicks = false;
  bool operator==(const Trackpad&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("clicks", self.clicks);
  }
};

struct Scroll {
  static constexpr std::string_view wireName = "scroll";
  ScrollAxis axis = ScrollAxis::both;
  bool operator==(const Scroll&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.axis);
  }
};

struct Trackball {
  static constexpr std::string_view wireName = "trackball";
  bool operator==(const Trackball&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct Stick {
  static constexpr std::string_view wireName = "stick";
  bool operator==(const Stick&) const = default;
  template <class Self, class V>
  static void wireFields(Self&, V&) {}
};

struct Button {
  static constexpr std::string_view wireName = "button";
  MouseButton button = MouseButton::left;
  bool operator==(const Button&) const = default;
  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("_0", self.button);
  }
};

}  // namespace part_kinds

struct LayoutPart {
  using Key = part_kinds::Key;
  using Arrows = part_kinds::Arrows;
  using NumberPad = part_kinds::NumberPad;
  using MacbookRow = part_kinds::MacbookRow;
  using Trackpad = part_kinds::Trackpad;
  using Scroll = part_kinds::Scroll;
  using Trackball = part_kinds::Trackball;
  using Stick = part_kinds::Stick;
  using Button = part_kinds::Button;

  struct Kind {
    using Case = std::variant<Key, Arrows, NumberPad, MacbookRow, Trackpad, Scroll, Trackball, Stick, Button>;
    Case value{};

    Kind() = default;
    template <class T>
    requires std::is_constructible_v<Case, T&&> Kind(T&& kind) : value(std::forward<T>(kind)) {}

    // The cells a part of this kind needs at least, and gets when first put down.
    GridCells minimumCells() const;
    GridCells startingCells() const;
    // Whether the part turns into placed keys.
    bool isKeys() const;

    bool operator==(const Kind&) const = default;
  };

  static constexpr double keyMaxHeight = 52;  // the tallest a key row is drawn, in points

  Uuid id;
  Kind kind;
  Rect frame;  // in fractions of the sheet

  // Whether the part moves the pointer or scrolls.
  bool points() const;

  // The frame in points on a sheet of `size`; a size that is not finite
  // counts as 0.
  Rect rect(Size size) const;

  struct Capped {
    std::vector<LayoutPart> parts;
    double height = 0;
    bool operator==(const Capped&) const = default;
  };
  // The sheet height at which the part with the lowest key rows draws them
  // about keyMaxHeight tall, when that is below `available`; else available.
  static Capped capped(std::vector<LayoutPart> parts, double available, double gap);

  // The parts cut back so that none lies over any of `areas` (in the frames'
  // units): each area in turn, a part that overlaps it keeps its largest
  // strip beside it.
  static std::vector<LayoutPart> clear(std::vector<LayoutPart> parts, const std::vector<Rect>& areas);

  bool operator==(const LayoutPart&) const = default;
};

namespace wire {

// {"id": "<UUID>", "kind": {...}, "frame": [[x, y], [width, height]]}.
template <>
struct Coding<LayoutPart> {
  static bool read(const Json& json, LayoutPart& out);
  static bool write(const LayoutPart& value, OrderedJson& out);
};

// The same read from the parser's events.
template <>
struct StreamCoding<LayoutPart> {
  // The frame as the two pairs above, elements past them ignored.
  static const StreamOps frameOps;
  struct Fields {
    template <class V>
    static void fields(LayoutPart& self, V& visitor) {
      visitor("id", self.id);
      visitor("kind", self.kind);
      visitor("frame", self.frame, frameOps);
    }
  };
  static constexpr const StreamOps& ops = RecordStream<LayoutPart, Fields>::ops;
};

}  // namespace wire

namespace KeyboardLayouts {

// The number pad: four rows, "0" twice as wide as the other keys. Built once.
const std::vector<KeyRow>& numberPadRows();

// The keys of the key-bearing parts on a sheet of `size` points, part by part
// in order, each part 2.5 points inside its rectangle. A size that is not
// finite counts as 0.
std::vector<PlacedKey> placeParts(const std::vector<LayoutPart>& parts, Size size, KeyboardLayoutKind kind);

}  // namespace KeyboardLayouts
}  // namespace tavrin
