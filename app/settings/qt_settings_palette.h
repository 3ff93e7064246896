#pragma once

#include <QPalette>

namespace qel::app {

// The palettes the settings window is drawn in, light and dark.
QPalette settingsPalette(bool dark);

}  // namespace qel::app
