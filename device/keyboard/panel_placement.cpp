#include "device/keyboard/panel_placement.h"

#include <algorithm>
#include <limits>

#include "device/keyboard/flick_keyboard.h"
#include "device/keyboard/mode_rows.h"

namespace tavrin::KeyboardLayouts {
namespace {

bool isSpacer(const PlacedKey& key) { return key.def.action.is<KeyAction::Spacer>(); }

std::vector<PlacedKey> withoutSpacers(std::vector<PlacedKey> keys) {
  std::erase_if(keys, isSpacer);
  return keys;
}

std::vector<PlacedKey> placeMacBook(const Placement& p) {
  auto keys = applying(p.swaps, place(p.layout, p.size, p.rowLimit, p.splitX, p.halvesGap, p.evenKey), p.layout);
  if (p.screenSharing) {
    for (auto& key : keys) key.def = inputSwitchReplaced(key.def, true);
  }
  return keys;
}

std::vector<PlacedKey> placeFlickPanel(const Placement& p) {
  const Size rows{p.size.width, std::max(p.size.height - flickPreviewHeight, 0.0)};
  auto keys = placeFlick(p.flickPage, rows, p.screenSharing, p.rowLimit.value_or(flickRowHeight));
  for (auto& key : keys) key.frame.y += flickPreviewHeight;
  return keys;
}

std::vector<PlacedKey> placeTrackpad(const Placement& p) {
  if (!p.window) return placeRows({stripRow()}, stripHeight, p.size);
  const KeyRow& source = p.padRow ? *p.padRow : padModsRow();
  KeyRow row;
  row.reserve(source.size());
  for (const auto& key : source) row.push_back(inputSwitchReplaced(key, p.screenSharing));
  return placeRows({row}, padModsHeight, p.size);
}

}  // namespace

KeyDef inputSwitchReplaced(const KeyDef& key, bool screenSharing) {
  const auto* code = key.action.as<KeyAction::Code>();
  if (!screenSharing || !code || code->repeats || (code->code != 102 && code->code != 104)) return key;
  return KeyDef("あ / A", key.width, inputSourceToggle());
}

std::vector<PlacedKey> place(const Placement& p) {
  switch (p.mode) {
    case PanelMode::shelf:
    case PanelMode::draft:
      return {};
    case PanelMode::macbook:
    case PanelMode::split:
      return placeMacBook(p);
    case PanelMode::flick:
      return placeFlickPanel(p);
    case PanelMode::large:
      return withoutSpacers(placeRows(largeRows(p.page, p.devRow.value_or(p.window)), largeMaxRowHeight, p.size));
    case PanelMode::trackpad:
      return placeTrackpad(p);
    case PanelMode::shortcuts:
      return withoutSpacers(placeRows(shortcutRows(p.shortcuts, p.shortcutColumns, p.shortcutLimit),
                                      std::numeric_limits<double>::max(), p.size));
  }
  return {};
}

}  // namespace tavrin::KeyboardLayouts
