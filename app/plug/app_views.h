#pragma once

#include <functional>

#include "app/connect/connect_window.h"
#include "app/guide/guide_window.h"
#include "app/settings/settings_window.h"
#include "app/shelf_window/shelf_detail_windows.h"
#include "app/shelf_window/shelf_panel_window.h"
#include "app/tray/tray_view.h"

namespace qel::app {

// The windows' views, as the application gives them (Qt), stand-ins in
// tests. A window whose view is missing is not made.
struct AppViews {
  // The tray's view; with the desktop's tray it makes the tray, else there
  // is none (and no window opened from its menu).
  TrayViewKit tray = {};
  // The settings window; with the tray, the menu's "設定…" opens it.
  SettingsWindowKit settingsWindow = {};
  // The pairing window; with the tray, the menu's connect item opens it.
  ConnectWindowFactory connectWindow = nullptr;
  // The clipboard window; with the tray, the menu, the notices and the hot
  // key open it.
  ShelfPanelWindowFactory shelfWindow = nullptr;
  // The clipboard window's item windows; empty: none opens.
  ShelfDetailWindowFactory detailWindow = {};
  // The first-run guide's window, kept out of the capture through the
  // registry it is given; with the tray there is a guide.
  std::function<GuideWindowMaker(GuideWindowCapture)> guideWindow = nullptr;
};

}  // namespace qel::app
