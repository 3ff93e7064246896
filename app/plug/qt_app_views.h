#pragma once

#include <memory>

#include "app/plug/app_views.h"
#include "platform/qt/qt_tray_icon.h"

namespace qel::app {

// Every window's Qt view, over the tray's icon: what the tray application
// gives its features. GUI thread.
AppViews qtViews(std::shared_ptr<platform::qt::QtTrayIcon> tray);

}  // namespace qel::app
