#pragma once

// One stop of the panel's turn: the rotation of built-in panel modes and the
// user's custom layouts that the panel steps through. The device stores the
// turn as a list of the stops' texts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/uuid.h"
#include "device/keyboard/panel_mode.h"

namespace tavrin {

struct LayoutStop {
  // A built-in mode, or the custom layout with this id.
  std::variant<PanelMode, Uuid> value;

  static constexpr size_t most = 6;    // a turn holds at most this many stops
  static constexpr size_t fewest = 2;  // and keeps at least this many

  static LayoutStop kind(PanelMode mode) { return LayoutStop{mode}; }
  static LayoutStop custom(Uuid id) { return LayoutStop{id}; }

  // The text form: the mode's word, or "custom:" and the upper-case id.
  std::string raw() const;
  // A stop from its text: a mode's word exactly, or "custom:" and an id in
  // either case; nothing for any other text.
  static std::optional<LayoutStop> fromRaw(std::string_view text);

  // A usable turn from stored texts: unreadable texts, repeats, the shelf
  // and draft panels and layouts not in `known` left out, at most `most`
  // kept; when none is left, the keyboard modes but the split one.
  static std::vector<LayoutStop> turn(const std::vector<std::string>& texts, const std::unordered_set<Uuid>& known);

  // The stop `step` places after `current`, wrapping both ways; from a stop
  // not in the turn a step forward gives the first, any other the last. An
  // empty turn gives `current`.
  static LayoutStop stop(const LayoutStop& current, int64_t step, const std::vector<LayoutStop>& turn);

  // The edits of a turn. Nothing means refused: a limit would break, a stop
  // would repeat or nothing would change; the caller keeps its turn.

  // The custom layout as the new first stop.
  static std::optional<std::vector<LayoutStop>> adding(const Uuid& id, const std::vector<LayoutStop>& turn);
  // The turn without the stop.
  static std::optional<std::vector<LayoutStop>> removing(const LayoutStop& stop, const std::vector<LayoutStop>& turn);
  // A stop of the turn swapped with the one at `index` (the last one when
  // past the end); a new stop in place of the one at `index`, or first when
  // `index` is past the end.
  static std::optional<std::vector<LayoutStop>> placing(const LayoutStop& stop, int64_t index,
                                                        const std::vector<LayoutStop>& turn);

  bool operator==(const LayoutStop&) const = default;
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::LayoutStop> {
  size_t operator()(const tavrin::LayoutStop& stop) const noexcept {
    return std::hash<decltype(stop.value)>{}(stop.value);
  }
};
