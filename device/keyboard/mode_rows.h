#pragma once

// The key rows of the large-key keyboard, the trackpad strip and pad row and
// the shortcut grid, and the placer that lays rows of relative widths out on a
// panel.

#include <vector>

#include "core/rect.h"
#include "device/keyboard/key_def.h"
#include "device/keyboard/key_page.h"
#include "device/keyboard/keyboard_layouts.h"
#include "device/keyboard/shortcut_button.h"

namespace tavrin::KeyboardLayouts {

inline constexpr double largeMaxRowHeight = 52;  // highest row of the large-key keyboard
inline constexpr double shortcutRowHeight = 48;  // the shortcut grid's row in the mode's preferred height
inline constexpr double stripHeight = 44;        // highest row of the trackpad strip
inline constexpr double padModsHeight = 56;      // highest row of the trackpad pad row

// Rows top-aligned in `size`: every row has the same height, at most
// `maxRowHeight`, and shares its width among its keys by their widths, with
// the panel's padding and gaps. An empty row places nothing but takes its
// height. Too little room gives keys of height 0.
std::vector<PlacedKey> placeRows(const std::vector<KeyRow>& rows, double maxRowHeight, Size size);

// The rows of the large-key keyboard's page, with the developer row on top
// when asked for (its bottom row then has a wide space bar and no arrow key).
// Built once each.
const std::vector<KeyRow>& largeRows(KeyPage page, bool devRow);

// The fixed rows, built once on first use (from any thread), then only read.
const KeyRow& devRow();      // esc, tab, ⌃C, ⌃, ~, \, arrows and ⇧return
const KeyRow& padModsRow();  // the four modifiers under the trackpad in a window
const KeyRow& stripRow();    // modifiers, esc, tab and the phone keyboard over the trackpad

// The key that sends arrows by flicking.
KeyDef arrowKey(double width);

// The first `limit` buttons (16 at most) in rows of `columns` keys, then an
// add key when there is room left. A last row shorter than the others is
// filled with spacers. Columns below 1 give no rows; a negative limit counts
// as 0.
std::vector<KeyRow> shortcutRows(const std::vector<ShortcutButton>& buttons, int columns, int limit);
// The grid of the built-in buttons: 4 columns, all 16.
const std::vector<KeyRow>& shortcutRows();

}  // namespace tavrin::KeyboardLayouts
