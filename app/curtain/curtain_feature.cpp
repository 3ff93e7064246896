#include "app/curtain/curtain_feature.h"

namespace qel::app {

std::shared_ptr<Feature> makeCurtainFeature(const FeatureContext& context) {
  auto curtain = context.registry->find<Curtain>();
  if (!curtain) return nullptr;
  return std::make_shared<CurtainFeature>(std::move(curtain));
}

std::vector<LaunchStep> CurtainFeature::launchSteps() {
  return {{"giveBackInput", [curtain = curtain_] { curtain->giveBackStoppedRun(); }}};
}

// The keys and mouse come back at every clean stop.
void CurtainFeature::stop() { curtain_->stop(); }

}  // namespace qel::app
