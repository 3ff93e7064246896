#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

namespace qel::app {

// More symbols of the look, for the settings forms ("xmark.circle.fill",
// "folder", "questionmark.folder"), drawn like symbolIcon's in one colour
// on a square of `pixels`; a null icon for a name it does not know.
QIcon extraSymbolIcon(std::string_view name, int pixels, const QColor& colour);

}  // namespace qel::app
