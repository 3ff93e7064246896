#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/display/display_fit.h"
#include "hostkit/session/display_selection.h"
#include "platform/linux/environment.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace display_fit_x11_test {

using tavrin::FitState;
using tavrin::test::Xvfb;

// The fitter on this system's real display configuration, under a private
// Xvfb whose output offers two modes besides its own 1920x1080.
TEST(DisplayFitX11, WithoutVirtualDisplaysARandRModeIsFittedAndGivenBack) {
  std::string error;
  auto xvfb = Xvfb::start(1920, 1080, &error);
  ASSERT_TRUE(xvfb) << error;
  ASSERT_TRUE(xvfb->addModes({{1280, 800}, {1024, 768}}));
  platform::linux::Environment environment(platform::Paths::under("/nonexistent/tavrin-fit"), xvfb->display());
  auto displays = environment.displayServices();
  auto selection = std::make_shared<DisplaySelection>(displays);
  auto main = tavrin::ManualQueue::make("main");
  auto fit = DisplayFit::make({selection, environment.displayConfiguration(), displays, main});
  tavrin::LogCapture log;
  const auto screen = selection->realCurrent();
  ASSERT_NE(screen, 0u);

  std::vector<FitState> outcomes;
  auto record = [&](const FitState& state) { outcomes.push_back(state); };
  fit->apply(1024, 760, screen, false, record);
  ASSERT_EQ(outcomes, (std::vector<FitState>{{FitState::Mode::mode, 1024, 768, "noClasses"}}));
  EXPECT_TRUE(log.contains("fit: no virtual display (noClasses); using the display's modes"));
  EXPECT_EQ(displays->bounds(screen), (tavrin::Rect{0, 0, 1024, 768}));
  EXPECT_TRUE(fit->isActive());

  fit->restore();
  EXPECT_EQ(displays->bounds(screen), (tavrin::Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(fit->isActive());

  // A display without modes to switch to cannot be fitted.
  outcomes.clear();
  fit->apply(1024, 768, screen + 1, false, record);
  EXPECT_EQ(outcomes, (std::vector<FitState>{{FitState::Mode::off, 0, 0, "failed"}}));
  EXPECT_EQ(main->timeline()->pending(), 0u);
}

}  // namespace display_fit_x11_test
}  // namespace qel
