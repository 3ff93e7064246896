#include "app/plug/qt_app_views.h"

#include "app/connect/qt_connect_window.h"
#include "app/guide/qt_guide_window.h"
#include "app/settings/qt_link_settings_window.h"
#include "app/shelf_window/qt_shelf_detail_view.h"
#include "app/shelf_window/qt_shelf_panel_window.h"
#include "app/tray/qt_tray_view.h"
#include "core/clock.h"

namespace qel::app {

AppViews qtViews(std::shared_ptr<platform::qt::QtTrayIcon> tray) {
  AppViews views;
  views.tray = QtTrayView::kit(std::move(tray));
  views.settingsWindow = LinkSettingsWindow::kit();
  views.connectWindow = &QtConnectWindow::make;
  views.shelfWindow = QtShelfPanelWindow::factory();
  views.detailWindow = QtShelfDetailWindow::factory();
  views.guideWindow = [](GuideWindowCapture capture) {
    return QtGuideWindow::maker(std::move(capture), std::make_shared<tavrin::SystemClock>());
  };
  return views;
}

}  // namespace qel::app
