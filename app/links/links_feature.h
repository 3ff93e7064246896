#pragma once

#include <memory>

#include "app/links/item_copier.h"
#include "app/links/link_opener.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// Copies a shelf item by its id (copy links, the notices' copy) and opens
// what other launches ask, where there is a clipboard window model.
class LinksFeature final : public Feature {
 public:
  explicit LinksFeature(const FeatureContext& context, std::shared_ptr<ShelfPanelModel> model);
  std::vector<LaunchStep> launchSteps() override;
  std::vector<std::shared_ptr<HostEvents>> listeners() override { return {copier_}; }

 private:
  std::shared_ptr<ItemCopier> copier_;
  std::shared_ptr<LinkOpener> links_;
  std::shared_ptr<platform::SingleInstance> instance_;
  std::vector<std::string> own_;
  std::shared_ptr<platform::LinkHandler> handler_;
  tavrin::QueuePtr worker_;
};

std::shared_ptr<Feature> makeLinksFeature(const FeatureContext& context);

}  // namespace qel::app
