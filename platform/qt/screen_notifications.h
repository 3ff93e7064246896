#pragma once

#include <functional>

namespace platform::qt {

// Calls `notified` on the GUI thread whenever a screen is added or removed
// or any screen's geometry changes, for as long as the application lives.
// After the QGuiApplication is made.
void watchScreens(std::function<void()> notified);

}  // namespace platform::qt
