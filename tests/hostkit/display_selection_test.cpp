#include "hostkit/session/display_selection.h"

#include <gtest/gtest.h>

#include "platform/fake/display_services.h"

namespace qel {
namespace display_selection_test {

using platform::fake::DisplayServices;
using tavrin::DisplayInfo;
using tavrin::Rect;

constexpr uint32_t B = 1;   // built-in panel
constexpr uint32_t E = 2;   // external display
constexpr uint32_t V = 50;  // the fit's virtual display

class DisplaySelectionTest : public ::testing::Test {
 protected:
  std::shared_ptr<DisplayServices> services = std::make_shared<DisplayServices>();
  DisplaySelection selection{services};

  void twoSideBySide() {
    services->add({B, {0, 0, 1512, 982}, true, 0});
    services->add({E, {1512, -200, 1920, 1080}, false, 0});
  }
  // A virtual display V that is main, with the built-in B mirroring it.
  void fittedOverBuiltIn() {
    twoSideBySide();
    services->add({V, {0, 0, 1180, 820}, false, 0});
    services->setMain(V);
    services->setMirrors(B, V);
    selection.setFit(V, B);
  }
};

TEST_F(DisplaySelectionTest, WithoutRequestEverythingIsTheMainDisplay) {
  twoSideBySide();
  EXPECT_EQ(selection.current(), B);
  EXPECT_EQ(selection.realCurrent(), B);
  EXPECT_EQ(selection.shownID(), B);
  EXPECT_FALSE(selection.showsAll());
  EXPECT_EQ(selection.bounds(), (Rect{0, 0, 1512, 982}));
  EXPECT_EQ(selection.listed(), (std::vector<DisplayInfo>{{B, 1512, 982, true, true}, {E, 1920, 1080, false, false}}));
}

TEST_F(DisplaySelectionTest, RequestedDisplayIsShownUntilItIsUnplugged) {
  twoSideBySide();
  selection.select(E);
  EXPECT_EQ(selection.requestedID(), E);
  EXPECT_EQ(selection.current(), E);
  EXPECT_EQ(selection.shownID(), E);
  EXPECT_EQ(selection.bounds(), (Rect{1512, -200, 1920, 1080}));

  services->remove(E);
  EXPECT_EQ(selection.current(), B);
  EXPECT_EQ(selection.realCurrent(), B);
  EXPECT_EQ(selection.shownID(), B);
  EXPECT_EQ(selection.requestedID(), E);  // the choice is kept for when it comes back
}

TEST_F(DisplaySelectionTest, AllDisplaysWithOnlyOneListedIsTheMainDisplay) {
  services->add({B, {0, 0, 1512, 982}, true, 0});
  selection.select(DisplaySelection::all);
  EXPECT_FALSE(selection.showsAll());
  EXPECT_EQ(selection.current(), B);
  EXPECT_EQ(selection.realCurrent(), B);
  EXPECT_EQ(selection.shownID(), B);
  EXPECT_EQ(selection.bounds(), (Rect{0, 0, 1512, 982}));
}

TEST_F(DisplaySelectionTest, AllDisplaysSideBySideUniteTheirRectangles) {
  twoSideBySide();
  selection.select(DisplaySelection::all);
  EXPECT_TRUE(selection.showsAll());
  EXPECT_EQ(selection.shownID(), DisplaySelection::all);
  EXPECT_EQ(selection.bounds(), (Rect{0, -200, 3432, 1182}));
  EXPECT_EQ(selection.current(), B);  // capture of one display falls back to main
}

TEST_F(DisplaySelectionTest, FitOverTheBuiltInPanelShowsThePanelWithTheVirtualSize) {
  fittedOverBuiltIn();
  EXPECT_EQ(selection.listed(), (std::vector<DisplayInfo>{{B, 1180, 820, true, true}, {E, 1920, 1080, false, false}}));
  EXPECT_EQ(selection.current(), V);
  EXPECT_EQ(selection.shownID(), B);
  EXPECT_EQ(selection.realCurrent(), B);
  EXPECT_EQ(selection.bounds(), (Rect{0, 0, 1180, 820}));
  EXPECT_EQ(selection.fitVirtualID(), V);
}

TEST_F(DisplaySelectionTest, FitFollowsTheRequestedDisplay) {
  fittedOverBuiltIn();
  selection.select(B);
  EXPECT_EQ(selection.current(), V);
  EXPECT_EQ(selection.shownID(), B);
  selection.select(E);
  EXPECT_EQ(selection.current(), E);
  EXPECT_EQ(selection.shownID(), E);
  EXPECT_EQ(selection.realCurrent(), E);
  // Asking for the virtual display by its own id shows it, but the physical
  // display behind it is the panel.
  selection.select(V);
  EXPECT_EQ(selection.current(), V);
  EXPECT_EQ(selection.realCurrent(), B);
}

TEST_F(DisplaySelectionTest, FitStandingForNothingAlwaysCapturesTheVirtualDisplay) {
  twoSideBySide();
  services->add({V, {0, 0, 1180, 820}, false, 0});
  services->setMain(V);
  services->setMirrors(B, V);
  selection.setFit(V, 0);
  for (uint32_t requested : {0u, B, E, DisplaySelection::all}) {
    SCOPED_TRACE(requested);
    selection.select(requested);
    EXPECT_EQ(selection.current(), V);
  }
  selection.select(0);
  EXPECT_EQ(selection.realCurrent(), 0u);
  EXPECT_EQ(selection.shownID(), V);
  // V is listed as the main display in place of the mirroring panel.
  EXPECT_EQ(selection.listed(), (std::vector<DisplayInfo>{{V, 1180, 820, true, false}, {E, 1920, 1080, false, false}}));
}

TEST_F(DisplaySelectionTest, FitWhoseVirtualDisplayIsGoneActsAsNoFit) {
  twoSideBySide();
  selection.setFit(V, B);
  EXPECT_EQ(selection.current(), B);
  EXPECT_EQ(selection.shownID(), B);
  EXPECT_EQ(selection.listed(), (std::vector<DisplayInfo>{{B, 1512, 982, true, true}, {E, 1920, 1080, false, false}}));
  selection.clearFit();
  EXPECT_EQ(selection.fitVirtualID(), std::nullopt);
}

TEST_F(DisplaySelectionTest, MirroredPairListsOnlyTheSource) {
  services->add({B, {0, 0, 1512, 982}, true, 0});
  services->add({E, {0, 0, 1512, 982}, false, B});
  EXPECT_EQ(selection.listedIDs(), std::vector<uint32_t>{B});
  EXPECT_EQ(selection.onlineIDs(), (std::vector<uint32_t>{B, E}));
}

TEST_F(DisplaySelectionTest, ListIsOrderedByLeftEdgeThenTopEdgeThenOnlineOrder) {
  services->add({10, {1000, 0, 800, 600}, false, 0});
  services->add({11, {-800, 300, 800, 600}, false, 0});
  services->add({12, {1000, -600, 800, 600}, false, 0});
  services->add({13, {0, 0, 1000, 700}, true, 0});
  services->add({14, {0, 0, 640, 480}, false, 0});  // same origin as 13: keeps online order
  EXPECT_EQ(selection.listedIDs(), (std::vector<uint32_t>{11, 13, 14, 12, 10}));
}

TEST_F(DisplaySelectionTest, UnreadableListFallsBackToTheMainDisplay) {
  twoSideBySide();
  selection.select(E);
  services->setListFails(true);
  EXPECT_TRUE(selection.onlineIDs().empty());
  EXPECT_TRUE(selection.listed().empty());
  EXPECT_EQ(selection.current(), B);
  EXPECT_EQ(selection.bounds(), (Rect{0, 0, 1512, 982}));
  selection.select(DisplaySelection::all);
  EXPECT_FALSE(selection.showsAll());
  EXPECT_EQ(selection.shownID(), B);
}

}  // namespace display_selection_test
}  // namespace qel
