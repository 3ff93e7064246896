#pragma once

#include <memory>

#include "app/plug/feature.h"
#include "app/plug/feature_context.h"
#include "app/shelf_view/shelf_rows.h"
#include "app/shelf_window/promised_files.h"
#include "app/shelf_window/shelf_detail_windows.h"
#include "app/shelf_window/shelf_panel_host.h"
#include "app/shelf_window/shelf_panel_model.h"
#include "app/shelf_window/shelf_panel_requests.h"

namespace qel::app {

// The clipboard window over the shared shelf rows (ShelfViewFeature's): its
// save dialog, clearing question and item windows, its window's host (which
// makes the window's model) where there is a view, and the drops on the tray
// icon. Without a tray only the drop folder is kept (emptied at launch).
class ShelfWindowFeature final : public Feature {
 public:
  explicit ShelfWindowFeature(const FeatureContext& context);
  std::vector<LaunchStep> launchSteps() override;
  void addCommands(MenuCommands& commands) override;
  void stop() override;

 private:
  void makeRequests(const FeatureContext& context);
  void makePanelHost(const FeatureContext& context);

  // Where dropped content that is no file yet is received.
  std::shared_ptr<PromisedFiles> promisedFiles_;
  std::shared_ptr<ShelfRows> rows_;
  std::shared_ptr<ShelfDetailWindows> details_;
  std::shared_ptr<ShelfPanelRequests> requests_;
  std::shared_ptr<ShelfPanelHost> panelHost_;
  // Drops on the tray icon, where the icon is our own window.
  std::function<void()> acceptDrops_;
};

std::shared_ptr<Feature> makeShelfWindowFeature(const FeatureContext& context);

}  // namespace qel::app
