#pragma once

// Every keyboard-bearing panel mode as one flat list of keys placed in the
// keyboard rectangle the panel geometry gave it.

#include <optional>
#include <vector>

#include "core/input_vocabulary.h"
#include "core/rect.h"
#include "device/keyboard/flick_key.h"
#include "device/keyboard/key_def.h"
#include "device/keyboard/key_page.h"
#include "device/keyboard/keyboard_layouts.h"
#include "device/keyboard/panel_mode.h"
#include "device/keyboard/shortcut_button.h"
#include "device/layouts/key_swap.h"

namespace tavrin::KeyboardLayouts {

// What a panel is placed from; each mode reads only its own fields.
struct Placement {
  PanelMode mode = PanelMode::macbook;
  KeyboardLayoutKind layout = KeyboardLayoutKind::us;  // macbook, split
  KeyPage page = KeyPage::code;                        // large
  Size size;                                           // the keyboard rectangle; frames are local to it
  std::vector<ShortcutButton> shortcuts;               // shortcuts
  FlickPage flickPage = FlickPage::kana;               // flick
  // macbook, split, flick and trackpad: the remote machine is reached through
  // screen sharing, where the input source is switched with control and space.
  bool screenSharing = false;
  std::optional<double> rowLimit;  // macbook and split (their own default), flick (46)
  std::optional<double> splitX;    // macbook, split
  std::optional<double> halvesGap;
  std::optional<double> evenKey;
  int shortcutColumns = 4;                                         // shortcuts
  int shortcutLimit = static_cast<int>(ShortcutButton::maxCount);  // shortcuts
  KeySwaps swaps;                                                  // macbook, split: a custom layout's swaps
  bool window = false;                                             // trackpad; large without `devRow`
  std::optional<bool> devRow;                                      // large: the developer row (default: `window`)
  std::optional<KeyRow> padRow;                                    // trackpad in a window (default: padModsRow)
};

// The mode's keys placed in `size`. The clipboard list and the draft panel
// place none. Spacers of the large keyboard and the shortcut grid are dropped
// after they took their room, so the gaps they leave show.
std::vector<PlacedKey> place(const Placement& placement);

// Under screen sharing the JIS 英数 and かな keys become one "あ / A" key that
// switches the input source; every other key, and any key without screen
// sharing, stays.
KeyDef inputSwitchReplaced(const KeyDef& key, bool screenSharing);

}  // namespace tavrin::KeyboardLayouts
