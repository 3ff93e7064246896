#pragma once

#include <cstdint>

class QWidget;

namespace platform::qt {

// The shown top-level window of this application with this X window number
// (as a view gives it to plain code); none for 0, or when that window is
// hidden or gone. GUI thread.
QWidget* shownWindow(uint64_t number);

}  // namespace platform::qt
