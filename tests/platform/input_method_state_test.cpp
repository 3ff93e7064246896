#include "platform/linux/input_method_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/linux/ibus_input_method.h"
#include "platform/linux/keyboard_hardware.h"
#include "tests/support/temp_home.h"

namespace platform::linux {
namespace input_method_state_test {

TEST(InputMethodState, ModeSymbolsOfJapaneseEngines) {
  const std::vector<std::pair<std::string, InputMode>> cases = {
      {"あ", InputMode::kana},          {"ア", InputMode::kana},    {"_ｱ", InputMode::kana},
      {"A", InputMode::latin},          {"_A", InputMode::latin},   {"Ａ", InputMode::wideLatin},
      {"", InputMode::unknown},         {"連", InputMode::unknown}, {"\xff\xfe", InputMode::unknown},
      {"\xe3\x81", InputMode::unknown},  // a kana cut short
  };
  for (const auto& [symbol, mode] : cases) EXPECT_EQ(inputModeOfSymbol(symbol), mode) << symbol;
}

TEST(InputMethodState, SourcesTellKanaLatinLayoutsAndNoMethodApart) {
  struct Case {
    InputMethodState state;
    InputSourceInfo source;
  };
  const std::vector<Case> cases = {
      {{"ibus", "anthy", "ja", false, InputMode::kana}, {"ibus:anthy.Japanese", {"ja"}, false}},
      {{"ibus", "anthy", "ja", false, InputMode::latin}, {"ibus:anthy.Roman", {"ja"}, true}},
      {{"ibus", "anthy", "ja", false, InputMode::wideLatin}, {"ibus:anthy.WideRoman", {"ja"}, false}},
      // Not shown yet: a Japanese engine, typing unsure.
      {{"fcitx5", "mozc", "ja", false, InputMode::unknown}, {"fcitx5:mozc", {"ja"}, std::nullopt}},
      // A Japanese keyboard layout types what its keys show.
      {{"ibus", "xkb:jp::jpn", "ja", true, InputMode::unknown}, {"ibus:xkb:jp::jpn", {}, true}},
      // A layout the method reads keys through itself types its own letters.
      {{"fcitx5", "keyboard-ru", "ru", true, InputMode::unknown, true}, {"fcitx5:keyboard-ru", {}, false}},
      {{}, {plainSourceIdentifier, {}, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sourceOf(c.state), c.source) << c.source.identifier;
    if (c.state.framework.empty()) {
      EXPECT_FALSE(engineOf(c.source.identifier));
      continue;
    }
    const auto engine = engineOf(c.source.identifier);
    ASSERT_TRUE(engine) << c.source.identifier;
    EXPECT_EQ(engine->framework, c.state.framework);
    EXPECT_EQ(engine->engine, c.state.engine);
  }
  EXPECT_FALSE(engineOf(":anthy"));
  EXPECT_FALSE(engineOf("ibus:.Roman"));
}

TEST(InputMethodState, AJapaneseKeyboardIsAJpLayoutOrModel) {
  const std::vector<std::pair<std::string_view, bool>> cases = {
      {std::string_view("evdev\0pc105\0jp\0\0\0", 19), true},
      {std::string_view("evdev\0jp106\0us\0\0\0", 19), true},
      {std::string_view("evdev\0pc105\0us,jp\0,\0grp:alt_shift_toggle\0", 42), false},
      {std::string_view("evdev\0pc105\0jp,us\0,\0\0", 23), true},
      {std::string_view("evdev\0pc105\0us\0\0\0", 19), false},
      {std::string_view("", 0), false},
  };
  for (const auto& [property, japanese] : cases) {
    EXPECT_EQ(XkbNames::parse(property).japanese(), japanese) << XkbNames::parse(property).layout;
  }
  const auto names = XkbNames::parse(std::string_view("evdev\0jp106\0jp\0\0\0", 19));
  EXPECT_EQ(names.rules, "evdev");
  EXPECT_EQ(names.model, "jp106");
  KeyboardHardware keyboard("no such display");
  EXPECT_EQ(keyboard.currentType(), KeyboardHardware::ansiType);
  EXPECT_EQ(keyboard.layoutCode(KeyboardHardware::jisType), 0x4A495320u);
}

TEST(InputMethodState, IBusIsFoundWhereItsDaemonWroteItsAddress) {
  tavrin::test::TempHome home;
  std::string machine;
  std::ifstream("/etc/machine-id") >> machine;
  if (machine.empty()) std::ifstream("/var/lib/dbus/machine-id") >> machine;
  ASSERT_FALSE(machine.empty());
  const auto folder = home.root() / "config" / "ibus" / "bus";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / (machine + "-unix-7")) << "# This file is created by the daemon\n"
                                                   "IBUS_ADDRESS=unix:path=/run/ibus,guid=0\nIBUS_DAEMON_PID=1\n";
  tavrin::EnvironmentVariables environment{{"XDG_CONFIG_HOME", (home.root() / "config").string()}};
  EXPECT_EQ(IBusInputMethod::addressFor(environment, ":7.0"), "unix:path=/run/ibus,guid=0");
  EXPECT_EQ(IBusInputMethod::addressFor(environment, ":8"), "");
  EXPECT_EQ(IBusInputMethod::addressFor(environment, ""), "");
  environment["IBUS_ADDRESS"] = "unix:path=/elsewhere";
  EXPECT_EQ(IBusInputMethod::addressFor(environment, ":7"), "unix:path=/elsewhere");
}

}  // namespace input_method_state_test
}  // namespace platform::linux
