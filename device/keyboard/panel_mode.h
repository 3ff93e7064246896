#pragma once

// What the input panel under or beside the remote picture holds.

#include <array>
#include <string>
#include <string_view>

#include "core/enum_words.h"

namespace tavrin {

// Stored and sent as the case name; a word that names no mode reads as
// nothing (and as a reading error inside JSON).
enum class PanelMode { macbook, split, flick, large, trackpad, shortcuts, shelf, draft };

template <>
struct EnumWords<PanelMode> {
  static constexpr std::array<std::string_view, 8> words{"macbook",  "split",     "flick", "large",
                                                         "trackpad", "shortcuts", "shelf", "draft"};
};

namespace PanelModes {

// The modes that carry a keyboard, in declaration order: all but the two
// panels that swap other content in.
inline constexpr std::array<PanelMode, 6> keyboards{PanelMode::macbook, PanelMode::split,    PanelMode::flick,
                                                    PanelMode::large,   PanelMode::trackpad, PanelMode::shortcuts};

}  // namespace PanelModes

// The mode's name in the user's language; "MacBook" is never translated.
std::string title(PanelMode mode);

// The name of the symbol image drawn on the mode button.
std::string_view symbol(PanelMode mode);

// The clipboard list and the draft text take the keyboard area for content of
// their own.
constexpr bool isSwapIn(PanelMode mode) { return mode == PanelMode::shelf || mode == PanelMode::draft; }

// Every panel may float over the picture.
constexpr bool floats(PanelMode) { return true; }

// The mode whose keys are drawn: the split keyboard draws the MacBook keys in
// two halves.
constexpr PanelMode keys(PanelMode mode) { return mode == PanelMode::split ? PanelMode::macbook : mode; }

// The mode actually shown: the split keyboard falls back to the whole one
// where its halves do not fit.
constexpr PanelMode shown(PanelMode mode, bool splitFits) {
  return mode == PanelMode::split && !splitFits ? PanelMode::macbook : mode;
}

namespace KeyboardLayouts {

// The height the mode's own rows ask for: the full MacBook keyboard, or the
// mode's rows with padding and gaps.
double preferredHeight(PanelMode mode);

}  // namespace KeyboardLayouts
}  // namespace tavrin
