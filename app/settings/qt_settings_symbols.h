#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <string_view>

namespace qel::app {

// The settings window's symbols: the pages' ("gearshape.fill",
// "speaker.wave.2.fill", "doc.on.clipboard.fill", "laptopcomputer",
// "key.fill", "hand.raised.fill", "hammer.fill") and "checkmark.circle",
// drawn in one colour on a square of `pixels`; any other name as the look
// draws it.
QIcon settingsSymbolIcon(std::string_view name, int pixels, const QColor& colour);

// The palettes the settings window is drawn in, light and dark.
QPalette settingsPalette(bool dark);

}  // namespace qel::app
