#pragma once

#include <memory>

#include "app/curtain/curtain.h"
#include "app/plug/feature.h"
#include "app/plug/feature_context.h"

namespace qel::app {

// The curtain as a feature of the run: the app root makes it with the kit
// (the capture leaves its covers out) and gives it in the registry; the
// feature gives back the input an earlier run stopped, and the keys and
// mouse at every clean stop. None without a display's covers.
class CurtainFeature final : public Feature {
 public:
  explicit CurtainFeature(std::shared_ptr<Curtain> curtain) : curtain_(std::move(curtain)) {}
  std::vector<LaunchStep> launchSteps() override;
  void stop() override;

 private:
  std::shared_ptr<Curtain> curtain_;
};

std::shared_ptr<Feature> makeCurtainFeature(const FeatureContext& context);

}  // namespace qel::app
