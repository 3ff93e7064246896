#pragma once

// The twelve-key kana keyboard: its two pages of rows and how they sit on the
// panel.

#include <vector>

#include "core/rect.h"
#include "device/keyboard/flick_key.h"
#include "device/keyboard/key_def.h"
#include "device/keyboard/keyboard_layouts.h"

namespace tavrin::KeyboardLayouts {

inline constexpr double flickRowHeight = 46;      // default highest flick row
inline constexpr double flickPreviewHeight = 26;  // the strip above the rows that previews the output

// Switches the host's input source: control and space.
const KeyAction& inputSourceToggle();
// The convert key: space in the middle, the arrows around it.
const FlickKey& convertKey();
// 、 。 ？ ！ around the middle.
const FlickKey& punctuationKey();

// Four rows of five keys (1, 1.3, 1.3, 1.3 and 1 units): a left column of
// page and input keys, three flick keys, a right column with delete, convert,
// return and an empty place under it. `inputToggle` makes the second left key
// switch the input source instead of sending 英数. Built once each.
const std::vector<KeyRow>& flickRows(FlickPage page, bool inputToggle);

// The page's rows placed in `size`, the return key stretched down over the
// empty place under it, which is dropped.
std::vector<PlacedKey> placeFlick(FlickPage page, Size size, bool inputToggle, double maxRowHeight);

}  // namespace tavrin::KeyboardLayouts
