#include "app/connect/connect_feature.h"

#include "app/curtain/hidden_windows.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "core/weak_call.h"

namespace qel::app {

std::shared_ptr<Feature> makeConnectFeature(const FeatureContext& context) {
  return std::make_shared<ConnectFeature>(context);
}

ConnectFeature::ConnectFeature(const FeatureContext& context) : hasTray_(context.hasTray()) {
  ConnectController::Services services;
  services.main = context.queues.main;
  services.pairing = context.kit->pairing();
  services.status = context.kit->hostStatus();
  services.shelf = context.kit->shelfAccess();
  services.alerts = context.alerts;
  // Without a tray there is no menu to open the window from.
  if (hasTray_) services.makeWindow = context.views.connectWindow;
  services.hideFromCapture = tavrin::weakly(context.registry->find<HiddenWindows>(), &HiddenWindows::hide);
  services.copyConcealed = [panel = context.later<ShelfPanelModel>()](const std::string& text) {
    auto held = panel();
    return held && held->copyConcealed(text);
  };
  connect_ = ConnectController::make(std::move(services));
  context.registry->provide(connect_);
}

void ConnectFeature::addCommands(MenuCommands& commands) {
  if (hasTray_) commands.handle("showQR", tavrin::weakly(connect_, &ConnectController::showQR));
}

}  // namespace qel::app
