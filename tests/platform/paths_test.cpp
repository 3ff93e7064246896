#include <gtest/gtest.h>

#include "platform/fake/environment.h"
#include "platform/linux/environment.h"
#include "platform/paths.h"

namespace platform {
namespace {

TEST(Paths, TavrinHomeMovesEveryRoot) {
  auto paths = Paths::from({{"TAVRIN_HOME", "/t"}, {"HOME", "/home/u"}, {"XDG_DATA_HOME", "/x"}});
  EXPECT_EQ(paths.appSupport(), "/t/data/Tavrin Veru");
  EXPECT_EQ(paths.keychainFile(), "/t/config/jp.fenwit.corvane.host/keychain.json");
  EXPECT_EQ(paths.defaultsFile(), "/t/config/jp.fenwit.corvane.host/defaults.json");
}

TEST(Paths, FollowsXdgWithDefaults) {
  auto defaults = Paths::from({{"HOME", "/home/u"}});
  EXPECT_EQ(defaults.appSupport(), "/home/u/.local/share/Tavrin Veru");
  EXPECT_EQ(defaults.configFolder(), "/home/u/.config/jp.fenwit.corvane.host");
  auto xdg = Paths::from({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "relative"}});
  EXPECT_EQ(xdg.dataHome, "/d");
  EXPECT_EQ(xdg.configHome, "/home/u/.config");
}

TEST(Environment, BothEnvironmentsExist) {
  fake::Environment fakeEnv(Paths::under("/t"));
  linux::Environment linuxEnv(Paths::under("/t"));
  EXPECT_EQ(fakeEnv.name(), "fake");
  EXPECT_EQ(linuxEnv.paths().appSupport(), fakeEnv.paths().appSupport());
}

}  // namespace
}  // namespace platform
