#pragma once

#include <memory>

#include "app/notices/arrival_notice.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The arrival notices, where the desktop has a notifier: they open the
// clipboard window where it has a host.
class NoticesFeature final : public Feature {
 public:
  explicit NoticesFeature(const FeatureContext& context);
  std::vector<LaunchStep> launchSteps() override;
  std::vector<std::shared_ptr<HostEvents>> listeners() override { return {notices_}; }

 private:
  std::shared_ptr<ArrivalNotice> notices_;
};

std::shared_ptr<Feature> makeNoticesFeature(const FeatureContext& context);

}  // namespace qel::app
