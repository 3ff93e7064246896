#include "hostkit/display/display_fit.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/manual_queue.h"
#include "hostkit/session/display_selection.h"
#include "platform/fake/display_configuration.h"
#include "platform/fake/display_services.h"

namespace qel {
namespace display_fit_test {

using platform::DisplayMode;
using tavrin::FitState;
using Online = platform::fake::DisplayConfiguration::Online;
using Script = platform::fake::DisplayConfiguration::Script;

constexpr platform::DisplayID screen = 1;

// One physical display with a few modes, the fake configuration on top of
// it, and the fitter on a manual main queue.
struct DisplayFitFixture : ::testing::Test {
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  std::shared_ptr<platform::fake::DisplayServices> displays = std::make_shared<platform::fake::DisplayServices>();
  std::shared_ptr<platform::fake::DisplayConfiguration> config =
      std::make_shared<platform::fake::DisplayConfiguration>(displays);
  std::shared_ptr<DisplaySelection> selection = std::make_shared<DisplaySelection>(displays);
  std::shared_ptr<DisplayFit> fit;
  tavrin::LogCapture log;
  std::vector<FitState> outcomes;

  void SetUp() override {
    displays->add({screen, {0, 0, 1440, 900}, true, 0});
    config->setModes(screen, {{1440, 900, 2880, 1800, 60, true, 1},
                              {1024, 768, 1024, 768, 60, true, 2},
                              {1024, 768, 1024, 768, 60, false, 3},
                              {1280, 800, 2560, 1600, 60, true, 4}});
    config->update([this](Script& s) { s.queue = main; });
    fit = DisplayFit::make({selection, config, displays, main});
  }
  void script(const std::function<void(Script&)>& change) { config->update(change); }
  void onlineAfterOneSecond() {
    script([](Script& s) {
      s.online = Online::after;
      s.onlineAfter = 1.0;
    });
  }
  void apply(int w, int h, platform::DisplayID display = screen, bool modesOnly = false) {
    fit->apply(w, h, display, modesOnly, [this](const FitState& state) { outcomes.push_back(state); });
  }
  static FitState mode(double w, double h, const char* reason) { return {FitState::Mode::mode, w, h, reason}; }
  static FitState virtualFit(double w, double h) { return {FitState::Mode::virtual_, w, h, std::nullopt}; }
  static FitState off(const char* reason) { return {FitState::Mode::off, 0, 0, reason}; }
  size_t position(const std::string& call) {
    const auto calls = config->calls();
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  }
};

TEST_F(DisplayFitFixture, AVirtualDisplayOnlineAtOnceIsMirroredAndStandsForTheScreen) {
  apply(1366, 1024);
  ASSERT_EQ(outcomes, std::vector<FitState>{virtualFit(1366, 1024)});
  EXPECT_TRUE(fit->isActive());
  const auto descriptor = config->lastDescriptor();
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->name, "Tavrin");
  EXPECT_EQ(descriptor->maxPixelsWide, 3840);
  EXPECT_NEAR(descriptor->widthMillimeters, 443.3454545454546, 1e-9);
  EXPECT_EQ(descriptor->vendorID, 21586u);
  EXPECT_EQ(config->settingsOf(1000), (platform::VirtualDisplaySettings{true, {{1366, 1024, 60.0}}}));
  EXPECT_LT(position("mode 1000 1366x1024 px 2732"), position("mirror 1 onto 1000"));
  EXPECT_EQ(displays->mirrorSource(screen), 1000u);
  EXPECT_EQ(selection->fitVirtualID(), std::optional<platform::DisplayID>(1000));
  EXPECT_TRUE(log.contains("fit: stands for 1; online [1, 1000], main 1, current 1000"));
  EXPECT_TRUE(log.contains("fit: virtual display 1000 1366x1024, mirrored by 1, mode 1366x1024 px 2732"));

  // A second apply gives the first display back before it makes the next.
  config->clearCalls();
  apply(800, 600);
  EXPECT_TRUE(log.contains("fit: virtual display 1000 given back"));
  EXPECT_LT(position("mirror 1 onto 0"), position("released 1000"));
  EXPECT_LT(position("released 1000"), position("made 1001"));
  EXPECT_EQ(outcomes.back(), virtualFit(800, 600));

  fit->restore();
  EXPECT_FALSE(fit->isActive());
  EXPECT_FALSE(selection->fitVirtualID());
  EXPECT_EQ(displays->mirrorSource(screen), 0u);
  EXPECT_TRUE(config->virtualDisplays().empty());
}

TEST_F(DisplayFitFixture, TheOneModeIsClampedButTheWantedSizeIsReported) {
  struct Case {
    int w, h;
    platform::VirtualDisplayMode asked;
    bool retinaFound;
  };
  const Case cases[] = {
      {1366, 1024, {1366, 1024, 60.0}, true},
      {4000, 3000, {1920, 1920, 60.0}, false},
      {1, 1, {2, 2, 60.0}, false},
  };
  for (const auto& c : cases) {
    outcomes.clear();
    apply(c.w, c.h);
    const auto id = config->virtualDisplays().back();
    EXPECT_EQ(config->settingsOf(id), (platform::VirtualDisplaySettings{true, {c.asked}})) << c.w;
    EXPECT_EQ(outcomes, std::vector<FitState>{virtualFit(c.w, c.h)}) << c.w;
    const std::string missing =
        "fit: no Retina mode " + std::to_string(c.w) + "x" + std::to_string(c.h) + " on the virtual display";
    EXPECT_EQ(log.contains(missing), !c.retinaFound) << c.w;
  }
}

TEST_F(DisplayFitFixture, WithoutAVirtualDisplayTheModeFallbackCarriesTheProblem) {
  struct Case {
    const char* what;
    std::function<void(Script&)> change;
    platform::DisplayID display;
    FitState outcome;
    const char* logged;
  };
  const Case cases[] = {
      {"no classes", [](Script& s) { s.missingClasses = {"CGVirtualDisplayMode"}; }, screen,
       mode(1024, 768, "noClasses"), nullptr},
      {"no display id", [](Script& s) { s.noDisplayID = true; }, screen, mode(1024, 768, "noDisplayID"), nullptr},
      {"a missing selector",
       [](Script& s) {
         s.missingSelectors = {{"CGVirtualDisplay", "applySettings:"}};
       },
       screen, mode(1024, 768, "noClasses"), "fit: CGVirtualDisplay has no applySettings:"},
      {"settings refused", [](Script& s) { s.refuseSettings = true; }, screen, mode(1024, 768, "settingsRefused"),
       nullptr},
      {"no display to fall back on", [](Script& s) { s.noDisplayID = true; }, 0, off("failed"), nullptr},
      {"mode refused", [](Script& s) { s.refuseSettings = s.refuseMode = true; }, screen, off("failed"), nullptr},
  };
  for (const auto& c : cases) {
    script([](Script& s) { s = Script{}; });
    script(c.change);
    outcomes.clear();
    log.clear();
    apply(1024, 768, c.display);
    EXPECT_EQ(outcomes, std::vector<FitState>{c.outcome}) << c.what;
    const std::string problem = c.outcome.reason == "failed" ? "" : *c.outcome.reason;
    if (!problem.empty()) {
      EXPECT_TRUE(log.contains("fit: no virtual display (" + problem + "); using the display's modes")) << c.what;
      EXPECT_EQ(fit->lastProblem(), problem) << c.what;
    }
    EXPECT_EQ(log.contains("has no"), c.logged != nullptr) << c.what;
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.what;
    }
    EXPECT_TRUE(config->virtualDisplays().empty()) << c.what;
  }

  // The same problem fit after fit is told once; another one is told again.
  script([](Script& s) {
    s = Script{};
    s.noDisplayID = true;
  });
  log.clear();
  for (int i = 0; i < 100; ++i) apply(1024 + i, 768, screen);
  script([](Script& s) {
    s = Script{};
    s.refuseSettings = true;
  });
  apply(1024, 768, screen);
  EXPECT_EQ(log.count("fit: no virtual display ("), 2u);
  EXPECT_TRUE(log.contains("fit: no virtual display (settingsRefused); using the display's modes"));
}

TEST_F(DisplayFitFixture, AModeFitIsForThisApplicationAndIsGivenBack) {
  apply(1280, 800, screen, true);
  EXPECT_EQ(outcomes, std::vector<FitState>{mode(1280, 800, "captureStalled")});
  EXPECT_EQ(config->currentMode(screen)->handle, 4u);
  EXPECT_LT(position("mode 1 1280x800 px 2560"), position("complete 0"));
  EXPECT_TRUE(log.contains("fit: display 1 mode 1280x800 for 1280x800"));
  EXPECT_TRUE(fit->isActive());
  fit->restore();
  EXPECT_FALSE(fit->isActive());
  EXPECT_EQ(config->currentMode(screen)->handle, 1u);
  EXPECT_TRUE(log.contains("fit: display mode given back"));

  // Nothing in force: nothing done, nothing logged.
  config->clearCalls();
  log.clear();
  fit->restore();
  EXPECT_TRUE(config->calls().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DisplayFitFixture, AVirtualDisplayOnlineAfterOneSecondFitsAtTheNextLook) {
  onlineAfterOneSecond();
  apply(1366, 1024);
  main->advance(0.95);
  EXPECT_TRUE(outcomes.empty());
  EXPECT_FALSE(fit->isActive());
  main->advance(0.1);
  EXPECT_EQ(outcomes, std::vector<FitState>{virtualFit(1366, 1024)});
  EXPECT_TRUE(fit->isActive());
}

TEST_F(DisplayFitFixture, AVirtualDisplayNeverOnlineGivesAModeFitAfterThreeSeconds) {
  script([](Script& s) { s.online = Online::never; });
  apply(1024, 768);
  main->advance(2.95);
  EXPECT_TRUE(outcomes.empty());
  main->advance(0.1);
  EXPECT_EQ(outcomes, std::vector<FitState>{mode(1024, 768, "notOnline")});
  EXPECT_TRUE(log.contains("fit: the virtual display 1000 never came online"));
  EXPECT_TRUE(config->virtualDisplays().empty());
  EXPECT_EQ(main->timeline()->pending(), 0u);
}

TEST_F(DisplayFitFixture, OfTwoQuickAppliesOnlyTheSecondAnswers) {
  onlineAfterOneSecond();
  apply(1366, 1024);
  main->advance(0.5);
  apply(800, 600);
  main->advance(5);
  EXPECT_EQ(outcomes, std::vector<FitState>{virtualFit(800, 600)});
  EXPECT_EQ(config->virtualDisplays(), std::vector<platform::DisplayID>{1001});
  EXPECT_EQ(selection->fitVirtualID(), std::optional<platform::DisplayID>(1001));
}

TEST_F(DisplayFitFixture, ARestoreDuringTheWaitLeavesNothingFitted) {
  onlineAfterOneSecond();
  apply(1366, 1024);
  main->advance(0.5);
  fit->restore();
  main->advance(5);
  EXPECT_TRUE(outcomes.empty());
  EXPECT_FALSE(fit->isActive());
  EXPECT_FALSE(selection->fitVirtualID());
  EXPECT_TRUE(config->virtualDisplays().empty());
  EXPECT_EQ(displays->mirrorSource(screen), 0u);
}

TEST_F(DisplayFitFixture, MirroringRefusedFallsBackToAMode) {
  script([](Script& s) { s.refuseMirror = true; });
  apply(1024, 768);
  EXPECT_EQ(outcomes, std::vector<FitState>{mode(1024, 768, "mirrorFailed")});
  EXPECT_TRUE(log.contains("fit: mirroring 1 onto the virtual display failed"));
  EXPECT_LT(position("cancel"), position("released 1000"));
  EXPECT_TRUE(config->virtualDisplays().empty());
  EXPECT_FALSE(selection->fitVirtualID());
}

TEST_F(DisplayFitFixture, TheRetinaModeIsSetAgainWhenTheMirrorDroppedIt) {
  script([](Script& s) { s.mirrorDropsRetina = true; });
  apply(1366, 1024);
  EXPECT_TRUE(log.contains("fit: Retina mode again after the mirror: 0 0"));
  EXPECT_EQ(config->currentMode(1000)->pixelWidth, 2732);
  EXPECT_EQ(outcomes, std::vector<FitState>{virtualFit(1366, 1024)});
}

TEST_F(DisplayFitFixture, WithNoDisplayToStandForNothingIsMirrored) {
  apply(1366, 1024, 0);
  EXPECT_EQ(outcomes, std::vector<FitState>{virtualFit(1366, 1024)});
  EXPECT_EQ(position("mirror 1 onto 1000"), config->calls().size());
  EXPECT_TRUE(log.contains("fit: virtual display 1000 1366x1024, mirrored by 0, mode 1366x1024 px 2732"));
}

}  // namespace display_fit_test
}  // namespace qel
