#pragma once

#include <memory>

#include "app/plug/feature.h"
#include "app/plug/feature_context.h"
#include "app/shelf_view/shelf_rows.h"

namespace qel::app {

// The one set of shared shelf rows of the run, tray and headless alike:
// every view of the shelf (the clipboard window, the tray menu, the item
// windows, the copy links, the widget feed) finds it in the registry, and
// it follows the kit's shelf events.
class ShelfViewFeature final : public Feature {
 public:
  explicit ShelfViewFeature(const FeatureContext& context);
  std::vector<std::shared_ptr<HostEvents>> listeners() override { return {rows_->events()}; }

 private:
  std::shared_ptr<ShelfRows> rows_;
};

std::shared_ptr<Feature> makeShelfViewFeature(const FeatureContext& context);

}  // namespace qel::app
