#include <gtest/gtest.h>

#include "core/client_hello.h"
#include "core/fit_state.h"
#include "core/host_info.h"

namespace tavrin {
namespace host_info_test {

HostInfo basic() { return HostInfo{.displayWidth = 1512, .displayHeight = 982, .accessibilityTrusted = true}; }

TEST(HostInfo, SupportsFallsBackToTheOriginalActionsOnlyWithoutAList) {
  const HostInfo old = basic();
  for (auto action : allCases<SystemAction>()) {
    const bool original =
        action != SystemAction::apps && action != SystemAction::showDesktop && action != SystemAction::lock;
    EXPECT_EQ(old.supports(action), original) << rawValue(action);
  }
  for (auto feature : allCases<HostFeature>()) EXPECT_FALSE(old.supports(feature));
  EXPECT_FALSE(old.canFit());
  EXPECT_FALSE(old.hostOS());

  HostInfo empty = basic();
  empty.actions = std::vector<std::string>{};
  for (auto action : allCases<SystemAction>()) EXPECT_FALSE(empty.supports(action));
  EXPECT_FALSE(empty.canFit());

  HostInfo listed = basic();
  listed.actions = std::vector<std::string>{"lock", "Curtain", "wake", "FitDesktop", "teleport"};
  EXPECT_TRUE(listed.supports(SystemAction::lock));
  EXPECT_FALSE(listed.supports(SystemAction::back));
  EXPECT_FALSE(listed.supports(HostFeature::curtain));
  EXPECT_TRUE(listed.supports(HostFeature::wake));
  EXPECT_FALSE(listed.canFit());
  listed.actions->push_back(std::string(HostInfo::fitDesktop));
  EXPECT_TRUE(listed.canFit());
}

TEST(HostInfo, HostOS) {
  HostInfo info = basic();
  info.os = "windows";
  EXPECT_EQ(info.hostOS(), HostOS::windows);
  info.os = "macOS";
  EXPECT_FALSE(info.hostOS());
  EXPECT_EQ(fromRawValue<HostFeature>("armWake"), HostFeature::armWake);
  EXPECT_FALSE(fromRawValue<HostFeature>("Curtain"));
}

TEST(HostInfo, WireForm) {
  HostInfo full = basic();
  full.keyboard = KeyboardLayoutKind::jis;
  full.displays = std::vector<DisplayInfo>{{1, 1512, 982, true, true}, {2, 2560, 1440, false, false}};
  full.displayID = ClientHello::allDisplays;
  full.actions = std::vector<std::string>{"curtain"};
  full.os = "mac";
  full.network = HostNetwork{"a4:83:e7:0b:5c:21", "192.168.1.20", 24};
  full.wakeArmed = false;
  full.laptop = true;
  EXPECT_EQ(wire::encode(basic()),
            R"({"displayWidth":1512.0,"displayHeight":982.0,"accessibilityTrusted":true,"keyboard":"us"})");
  EXPECT_EQ(wire::encode(full),
            R"({"displayWidth":1512.0,"displayHeight":982.0,"accessibilityTrusted":true,"keyboard":"jis",)"
            R"("displays":[{"id":1,"width":1512.0,"height":982.0,"isMain":true,"isBuiltIn":true},)"
            R"({"id":2,"width":2560.0,"height":1440.0,"isMain":false,"isBuiltIn":false}],"displayID":4294967295,)"
            R"("actions":["curtain"],"os":"mac","network":{"mac":"a4:83:e7:0b:5c:21","address":"192.168.1.20",)"
            R"("prefix":24},"wakeArmed":false,"laptop":true})");
  EXPECT_EQ(wire::decode<HostInfo>(*wire::encode(full)), full);

  // False and absent stay apart.
  const auto decoded = wire::decode<HostInfo>(*wire::encode(full));
  EXPECT_EQ(decoded->wakeArmed, false);
  HostInfo unknown = full;
  unknown.wakeArmed.reset();
  EXPECT_EQ(wire::decode<HostInfo>(*wire::encode(unknown))->wakeArmed, std::nullopt);

  const std::string head = R"({"displayWidth":1,"displayHeight":2,"accessibilityTrusted":false,)";
  struct Case {
    std::string text;
    bool decodes;
  } cases[] = {
      {head + R"("keyboard":"us"})", true},
      {head + R"("keyboard":"us","displays":null,"os":null,"wakeArmed":null,"future":{"a":1}})", true},
      {head + R"("keyboard":"de"})", false},
      {head + R"("keyboard":"us","displays":[{"id":1,"width":1,"height":1,"isMain":true}]})", false},
      {head + R"("keyboard":"us","displays":[{"id":1,"width":1,"height":1,"isMain":true,"isBuiltIn":false,"x":0}]})",
       true},
      {head + R"("keyboard":"us","displayID":4294967296})", false},
      {head + R"("keyboard":"us","laptop":1})", false},
      {head + R"("keyboard":"us","actions":["a",1]})", false},
      {head + R"("keyboard":"us","network":{"mac":"","address":"","prefix":99}})", true},
      {head + R"("keyboard":"us","network":{"mac":"","address":""}})", false},
      {R"({"displayWidth":1,"displayHeight":2,"keyboard":"us"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::decode<HostInfo>(c.text).has_value(), c.decodes) << c.text;
}

TEST(FitState, WireForm) {
  const FitState refused{FitState::Mode::off, 0, 0, std::string(FitState::notAllowed)};
  EXPECT_EQ(wire::encode(refused), R"({"mode":"off","width":0.0,"height":0.0,"reason":"notAllowed"})");
  EXPECT_EQ(wire::decode<FitState>(*wire::encode(refused)), refused);
  const FitState fitted{FitState::Mode::virtual_, 600, 1296};
  EXPECT_EQ(wire::encode(fitted), R"({"mode":"virtual","width":600.0,"height":1296.0})");

  EXPECT_FALSE(wire::decode<FitState>(R"({"mode":"Virtual","width":1,"height":1})"));
  EXPECT_FALSE(wire::decode<FitState>(R"({"mode":"virtual","width":1})"));
  EXPECT_EQ(wire::decode<FitState>(R"({"mode":"mode","width":1,"height":2,"reason":"somethingNew"})"),
            (FitState{FitState::Mode::mode, 1, 2, "somethingNew"}));
  EXPECT_EQ(wire::decode<FitState>(R"({"mode":"mode","width":1,"height":2,"reason":null})"),
            (FitState{FitState::Mode::mode, 1, 2}));
}

TEST(FitState, RefusalWords) {
  EXPECT_EQ(fromRawValue<WakeRefusal>("denied"), WakeRefusal::denied);
  EXPECT_FALSE(fromRawValue<WakeRefusal>("Denied"));
  EXPECT_EQ(rawValue(WakeRefusal::noNetwork), "noNetwork");
  EXPECT_EQ(rawValue(CurtainRefusal::notAllowed), "notAllowed");
  EXPECT_EQ(fromRawValue<CurtainRefusal>("failed"), CurtainRefusal::failed);
  EXPECT_EQ(rawValue(FitState::Mode::virtual_), "virtual");
  EXPECT_EQ(FitState::macReverted, "macReverted");
  EXPECT_EQ(FitState::allDisplays, "allDisplays");
  EXPECT_EQ(FitState::failed, "failed");
}

}  // namespace host_info_test
}  // namespace tavrin
