#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/environment.h"
#include "platform/linux/ewmh.h"
#include "platform/linux/ewmh_spaces.h"
#include "platform/linux/ewmh_workspace.h"
#include "tests/support/openbox.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace ewmh_test {

using Info = platform::Spaces::Info;

// What another client wrote on the root window (no window manager runs)
// is read with care: wrong types, formats and counts read as nothing.
class EwmhTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(320, 240, &error);
    ASSERT_TRUE(xvfb) << error;
    root = tavrin::test::XRoot::open(xvfb->display());
    ASSERT_TRUE(root);
    ewmh = Ewmh::open(xvfb->display());
    ASSERT_TRUE(ewmh);
  }
  void TearDown() override {
    ewmh.reset();
    root.reset();
    xvfb.reset();
  }
  void listSupported(const std::vector<const char*>& names) {
    std::vector<uint32_t> atoms;
    for (auto* name : names) atoms.push_back(root->atom(name));
    root->set("_NET_SUPPORTED", "ATOM", 32, atoms);
  }

  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::XRoot> root;
  std::shared_ptr<Ewmh> ewmh;
};

TEST_F(EwmhTest, DesktopsAreReadOnlyFromWellFormedProperties) {
  EwmhSpaces spaces(ewmh);
  EXPECT_FALSE(spaces.supported());
  listSupported({"_NET_NUMBER_OF_DESKTOPS"});
  EXPECT_FALSE(spaces.supported());
  listSupported({"_NET_NUMBER_OF_DESKTOPS", "_NET_CURRENT_DESKTOP"});
  EXPECT_TRUE(spaces.supported());

  struct Property {
    const char* type;
    int format;
    std::vector<uint32_t> items;
  };
  struct Case {
    const char* name;
    std::optional<Property> count;
    std::optional<Property> current;
    std::optional<Info> read;
  };
  const Property four{"CARDINAL", 32, {4}};
  const std::vector<Case> cases = {
      {"well formed", four, Property{"CARDINAL", 32, {2}}, Info{2, 4}},
      {"current at the count", four, Property{"CARDINAL", 32, {4}}, std::nullopt},
      {"no desktops", Property{"CARDINAL", 32, {0}}, Property{"CARDINAL", 32, {0}}, std::nullopt},
      {"count of the wrong type", Property{"STRING", 32, {4}}, Property{"CARDINAL", 32, {1}}, std::nullopt},
      {"count of the wrong format", Property{"CARDINAL", 8, {4}}, Property{"CARDINAL", 32, {1}}, std::nullopt},
      {"two counts", Property{"CARDINAL", 32, {4, 4}}, Property{"CARDINAL", 32, {1}}, std::nullopt},
      {"no current desktop", four, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    for (auto [name, property] :
         {std::pair{"_NET_NUMBER_OF_DESKTOPS", c.count}, std::pair{"_NET_CURRENT_DESKTOP", c.current}}) {
      if (property) {
        root->set(name, property->type, property->format, property->items);
      } else {
        root->set(name, "CARDINAL", 32, {});
      }
    }
    EXPECT_EQ(spaces.info(), c.read) << c.name;
  }
}

TEST_F(EwmhTest, TheFrontWindowsClassMustBePlainText) {
  EwmhWorkspace workspace(ewmh);
  // No window manager: the focused top-level window is in front.
  std::string error;
  auto window = tavrin::test::XInputRecorder::openManaged(xvfb->display(), "Thunar", &error);
  ASSERT_TRUE(window) << error;
  EXPECT_EQ(workspace.frontApplication(), "Thunar");
  struct Case {
    const char* name;
    const char* type;
    std::vector<uint32_t> bytes;
    std::optional<std::string> read;
  };
  const std::vector<Case> cases = {
      {"instance and class", "STRING", {'a', 0, 'B', 'c', 0}, "Bc"},
      {"class without its end", "STRING", {'a', 0, 'B', 'c'}, "Bc"},
      {"no class", "STRING", {'a', 0}, std::nullopt},
      {"one string only", "STRING", {'a', 'b'}, std::nullopt},
      {"control characters", "STRING", {'a', 0, 'B', 27, 'c', 0}, std::nullopt},
      {"not a string", "CARDINAL", {'a', 0, 'B', 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    root->set("WM_CLASS", c.type, 8, c.bytes, window->window());
    EXPECT_EQ(workspace.frontApplication(), c.read) << c.name;
  }
  // Named by the window manager's property once it lists it; a window that
  // is gone reads as none, without ending the process.
  listSupported({"_NET_ACTIVE_WINDOW"});
  root->set("_NET_ACTIVE_WINDOW", "WINDOW", 32, {0x7ffff0});
  EXPECT_EQ(workspace.frontApplication(), std::nullopt);
  root->set("_NET_ACTIVE_WINDOW", "WINDOW", 32, {uint32_t(window->window())});
  EXPECT_EQ(workspace.frontApplication(), std::nullopt);  // still the control characters
}

// The window calls of the clipboard window's paste: the front window, its
// full-screen state, whether it is still there, and activation without a
// window manager.
TEST_F(EwmhTest, TheFrontWindowItsStateAndActivation) {
  EwmhWorkspace workspace(ewmh);
  EXPECT_FALSE(workspace.leftButtonDown());
  std::string error;
  auto window = tavrin::test::XInputRecorder::openManaged(xvfb->display(), "Editor", &error);
  ASSERT_TRUE(window) << error;
  const auto id = workspace.frontWindow();
  ASSERT_EQ(id, window->window());
  EXPECT_TRUE(workspace.exists(*id));
  EXPECT_FALSE(workspace.fullScreen(*id));
  root->set("_NET_WM_STATE", "ATOM", 32, {root->atom("_NET_WM_STATE_ABOVE"), root->atom("_NET_WM_STATE_FULLSCREEN")},
            *id);
  EXPECT_TRUE(workspace.fullScreen(*id));
  root->set("_NET_WM_STATE", "CARDINAL", 32, {root->atom("_NET_WM_STATE_FULLSCREEN")}, *id);
  EXPECT_FALSE(workspace.fullScreen(*id)) << "not atoms";

  // A window of this process is not a paste target.
  root->set("_NET_WM_PID", "CARDINAL", 32, {uint32_t(getpid())}, *id);
  EXPECT_EQ(workspace.frontWindow(), std::nullopt);
  root->set("_NET_WM_PID", "CARDINAL", 32, {uint32_t(getpid()) + 1}, *id);
  EXPECT_EQ(workspace.frontWindow(), id);

  // A second window takes the focus; activating the first gives it back.
  auto other = tavrin::test::XInputRecorder::openManaged(xvfb->display(), "Other", &error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(workspace.frontWindow(), other->window());
  EXPECT_TRUE(workspace.activate(*id));
  EXPECT_EQ(workspace.frontWindow(), id);

  // Gone windows answer false, without ending the process.
  EXPECT_FALSE(workspace.exists(0x7ffff0));
  EXPECT_FALSE(workspace.activate(0x7ffff0));
  EXPECT_FALSE(workspace.fullScreen(0x7ffff0));
}

TEST(EwmhEnvironmentTest, WithoutADisplayNoDesktopLayerExists) {
  tavrin::test::TempHome home;
  Environment environment(home.paths(), ":9999");
  EXPECT_FALSE(environment.spaces());
  EXPECT_FALSE(environment.workspace());
  EXPECT_FALSE(environment.screenLocker());
}

}  // namespace ewmh_test
}  // namespace platform::linux
