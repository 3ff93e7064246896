#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/guide/first_run_guide_model.h"

namespace qel::app {

// The guide's screenshots: every page in every state worth showing, and
// the waving hand frozen in two poses, light, dark, and dark after the
// desktop turned from light while the guide was open. What each picture
// shows; drawing them is the view's.
struct FirstRunGuideSnapshot {
  using Step = FirstRunGuidePolicy::Step;
  using State = FirstRunGuideModel::State;

  struct Scenario {
    std::string_view stem;
    Step step;
    State state;
    bool qr;
  };
  static const std::array<Scenario, 15> scenarios;

  struct Pose {
    std::string_view stem;
    MarkPose pose;
  };
  static constexpr std::array<Pose, 2> poses{{
      {"1-hello-wave-peak-", {-13.0, -60.0, 0.95, 1.06}},
      {"1-hello-wave-back-", {4.0, 0.0, 1.12, 0.88}},
  }};
  static constexpr std::array<std::string_view, 4> appearances{"light", "dark", "switched-dark", "desktop-dark"};
  // How long each picture is given to lay itself out and draw.
  static constexpr double settle = 0.4;

  // The pairing link the sample code is made from: a tailnet address, a
  // sample name and a token of one letter, never a real one.
  static std::string sampleLink();
  // "1-hello" and "light": "1-hello-light.png"; a pose's stem already ends
  // in "-".
  static std::string fileName(std::string_view stem, std::string_view appearance);
};

}  // namespace qel::app
