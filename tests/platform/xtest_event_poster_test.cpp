#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "core/log.h"
#include "platform/linux/environment.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/mac_key_symbols.h"
#include "platform/linux/method_mode_keys.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/x_input_recorder.h"
#include "tests/support/x_key_codes.h"
#include "tests/support/xkb_groups.h"
#include "tests/support/xkb_map_notices.h"
#include "tests/support/xvfb.h"

namespace platform::linux {
namespace xtest_event_poster_test {

using tavrin::test::XInputRecord;
using tavrin::test::XInputRecorder;
using tavrin::test::Xvfb;
using Type = XInputRecord::Type;

TEST(MacKeySymbols, MapsKeyPositionsToSymbols) {
  struct Case {
    uint16_t code;
    uint32_t keysym;
  };
  for (auto c : std::vector<Case>{{0, 'a'},
                                  {8, 'c'},
                                  {29, '0'},
                                  {36, 0xff0d},
                                  {48, 0xff09},
                                  {49, ' '},
                                  {51, 0xff08},
                                  {53, 0xff1b},
                                  {55, 0xffeb},
                                  {56, 0xffe1},
                                  {57, 0xffe5},
                                  {96, 0xffc2},
                                  {117, 0xffff},
                                  {122, 0xffbe},
                                  {123, 0xff51},
                                  {126, 0xff52}}) {
    EXPECT_EQ(keysymForMacKeyCode(c.code), c.keysym) << c.code;
  }
  EXPECT_EQ(keysymForMacKeyCode(63), std::nullopt);  // fn has no X key
  EXPECT_EQ(keysymForMacKeyCode(127), std::nullopt);
  EXPECT_EQ(keysymForMacKeyCode(200), std::nullopt);
  EXPECT_EQ(keysymForCodePoint(U'e'), 'e');
  EXPECT_EQ(keysymForCodePoint(U'é'), 0xe9u);
  EXPECT_EQ(keysymForCodePoint(U'世'), 0x1004e16u);
}

// A character goes by the symbol layouts bind to it (so that a Russian,
// Greek or Hebrew layout types its letters on its own keys), and a symbol
// stands for the character it types, whichever of its names a layout uses.
TEST(MacKeySymbols, SymbolsAndCharactersAsLayoutsBindThem) {
  struct Case {
    char32_t character;
    uint32_t keysym;
  };
  for (auto c : std::vector<Case>{{U'п', 0x6d0},      // Cyrillic_pe
                                  {U'Ё', 0x6b3},      // Cyrillic_IO
                                  {U'λ', 0x7eb},      // Greek_lambda
                                  {U'ς', 0x7f3},      // Greek_finalsmallsigma
                                  {U'א', 0xce0},      // hebrew_aleph
                                  {U'€', 0x20ac},     // EuroSign
                                  {U'ł', 0x1b3},      // lstroke
                                  {U'ア', 0x4b1}}) {  // kana_A
    EXPECT_EQ(keysymForCodePoint(c.character), c.keysym) << uint32_t(c.character);
    EXPECT_EQ(characterOfKeysym(c.keysym), c.character) << c.keysym;
  }
  EXPECT_EQ(characterOfKeysym(0x10020ac), U'€');  // the Unicode symbol types the same
  EXPECT_EQ(characterOfKeysym(0xffb1), 0u);       // KP_1: read as the keypad
  EXPECT_EQ(characterOfKeysym(0xff0d), 0u);       // Return
  EXPECT_EQ(characterOfKeysym(0xfe51), 0u);       // dead_acute
  EXPECT_EQ(characterOfKeysym(0xffe1), 0u);       // Shift_L
}

TEST(MethodModeKeys, EisuAndKanaUseTheKeysTheMethodOffers) {
  constexpr uint32_t romaja = 0xff36;  // Hangul_Romaja: Fcitx 5 deactivates
  constexpr uint32_t hanja = 0xff34;   // Hangul_Hanja: Fcitx 5 activates
  constexpr uint32_t onOff = 0xff2a;   // Zenkaku_Hankaku: Anthy's on-off
  using Keys = std::optional<std::vector<uint32_t>>;
  auto keys = [](std::vector<uint32_t> symbols) { return Keys(std::move(symbols)); };
  using Source = std::optional<std::string>;
  struct Case {
    std::string source;
    Keys latin;
    Keys kana;
    // Where toggles lead, which a key pressed before the method shows it
    // starts from; none for keys that set the mode outright.
    Source afterLatin;
    Source afterKana;
  };
  for (const auto& c : std::vector<Case>{
           {"fcitx5:keyboard-us", keys({romaja}), keys({hanja}), {}, {}},
           {"fcitx5:anthy", keys({romaja}), keys({hanja}), {}, {}},
           {"ibus:anthy.Japanese", keys({onOff}), keys({}), "ibus:anthy.Roman", "ibus:anthy.Japanese"},
           {"ibus:anthy.Roman", keys({}), keys({onOff}), "ibus:anthy.Roman", "ibus:anthy.Japanese"},
           {"ibus:anthy.WideRoman", keys({onOff}), keys({onOff, onOff}), "ibus:anthy.Roman", "ibus:anthy.Japanese"},
           // A mode not shown yet, a layout, another engine, no method.
           {"ibus:anthy", std::nullopt, std::nullopt, {}, {}},
           {"ibus:xkb:us::eng", std::nullopt, std::nullopt, {}, {}},
           {"ibus:mozc-jp.Japanese", std::nullopt, std::nullopt, {}, {}},
           {"org.x.keyboard.keysym", std::nullopt, std::nullopt, {}, {}},
       }) {
    EXPECT_EQ(methodModeKeys({c.source, {}, {}}, ModeKey::latin), c.latin) << c.source;
    EXPECT_EQ(methodModeKeys({c.source, {}, {}}, ModeKey::kana), c.kana) << c.source;
    EXPECT_EQ(sourceAfterModeKeys({c.source, {}, {}}, ModeKey::latin), c.afterLatin) << c.source;
    EXPECT_EQ(sourceAfterModeKeys({c.source, {}, {}}, ModeKey::kana), c.afterKana) << c.source;
  }
}

class XTestPosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = Xvfb::start(1280, 800, &error);
    ASSERT_TRUE(xvfb) << error;
    client = XInputRecorder::open(xvfb->display(), &error);
    ASSERT_TRUE(client) << error;
    poster = XTestEventPoster::open(xvfb->display(), {.pixelsPerWheelStep = 40, .doubleClickInterval = 0.4});
    ASSERT_TRUE(poster);
  }
  void TearDown() override {
    poster.reset();
    client.reset();
    xvfb.reset();
  }

  static InputEvent mouse(EventKind kind, Point at, MouseButton button = MouseButton::left, uint64_t flags = 0) {
    InputEvent e;
    e.kind = kind;
    e.location = at;
    e.button = button;
    e.flags = flags;
    e.clickState = 1;
    return e;
  }
  static InputEvent key(EventKind kind, uint16_t code, uint64_t flags = 0) {
    InputEvent e;
    e.kind = kind;
    e.keyCode = code;
    e.flags = flags;
    return e;
  }
  static InputEvent wheel(int32_t y, int32_t x, int phase = 0) {
    InputEvent e;
    e.kind = EventKind::scrollWheel;
    e.wheelY = y;
    e.wheelX = x;
    e.scrollPhase = phase;
    e.continuous = phase != 0;
    return e;
  }
  size_t countOf(Type type) { return client->ofType(type).size(); }

  std::unique_ptr<Xvfb> xvfb;
  std::unique_ptr<XInputRecorder> client;
  std::shared_ptr<XTestEventPoster> poster;
};

TEST_F(XTestPosterTest, MovesThePointerToThePixel) {
  ASSERT_TRUE(poster->post(mouse(EventKind::mouseMoved, {123.7, 45.2})));
  ASSERT_TRUE(client->waitFor([](auto& r) { return !r.empty() && r.back().x == 123 && r.back().y == 45; }));
  EXPECT_EQ(poster->pointerLocation(), (Point{123, 45}));
}

TEST_F(XTestPosterTest, ButtonsArriveAsPressAndRelease) {
  poster->post(mouse(EventKind::leftMouseDown, {200, 300}));
  poster->post(mouse(EventKind::leftMouseUp, {200, 300}));
  poster->post(mouse(EventKind::rightMouseDown, {210, 310}, MouseButton::right));
  poster->post(mouse(EventKind::rightMouseUp, {210, 310}, MouseButton::right));
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::buttonRelease) == 2; }));
  auto presses = client->ofType(Type::buttonPress);
  auto releases = client->ofType(Type::buttonRelease);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].button, 1u);
  EXPECT_EQ(presses[0].x, 200);
  EXPECT_EQ(presses[0].y, 300);
  EXPECT_EQ(releases[0].button, 1u);
  EXPECT_EQ(presses[1].button, 3u);
  EXPECT_EQ(presses[1].x, 210);
  EXPECT_EQ(releases[1].button, 3u);
}

TEST_F(XTestPosterTest, PixelScrollsBecomeWheelClicksWithTheRemainderCarried) {
  poster->post(mouse(EventKind::mouseMoved, {50, 50}));
  poster->post(wheel(80, 0, 1));   // two clicks up
  poster->post(wheel(-20, 0, 4));  // 0 carried: nothing yet
  poster->post(wheel(-20, 0, 4));  // -40: one click down
  poster->post(wheel(0, -45, 4));  // one click right, 5 carried
  poster->post(wheel(0, 30, 1));   // a new gesture drops the 5: nothing
  poster->post(wheel(0, 10, 4));   // 40: one click left
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::buttonRelease) == 5; }));
  client->drain();
  std::vector<unsigned> buttons;
  for (auto& r : client->ofType(Type::buttonPress)) buttons.push_back(r.button);
  EXPECT_EQ(buttons, (std::vector<unsigned>{4, 4, 5, 7, 6}));
}

TEST_F(XTestPosterTest, TextArrivesAsTyped) {
  InputEvent down = key(EventKind::keyDown, 0);
  down.text = u"Hello, 世界";
  InputEvent up = down;
  up.kind = EventKind::keyUp;
  ASSERT_TRUE(poster->post(down));
  ASSERT_TRUE(poster->post(up));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "Hello, 世界"; })) << client->typedText();
  // The text's own shift for "H" is not left down afterwards.
  client->drain();
  EXPECT_EQ(client->records().back().state & XInputRecorder::shiftMask, 0u);
}

TEST_F(XTestPosterTest, EmojiOutsideTheBasicPlaneArrive) {
  InputEvent down = key(EventKind::keyDown, 0);
  down.text = u"a😀b";
  ASSERT_TRUE(poster->post(down));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "a😀b"; })) << client->typedText();
}

TEST_F(XTestPosterTest, HeldModifiersArriveAsModifierState) {
  // Command held through a flags-changed event, then c.
  poster->post(key(EventKind::flagsChanged, 55, flag::command | flag::leftCommand));
  poster->post(key(EventKind::keyDown, 8, flag::command | flag::leftCommand));
  poster->post(key(EventKind::keyUp, 8, flag::command | flag::leftCommand));
  poster->post(key(EventKind::flagsChanged, 55, 0));
  // Shift given only with the key.
  poster->post(key(EventKind::keyDown, 0, flag::shift));
  poster->post(key(EventKind::keyUp, 0, flag::shift));
  poster->post(key(EventKind::keyDown, 0));
  poster->post(key(EventKind::keyUp, 0));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "cAa"; })) << client->typedText();
  client->drain();
  std::vector<std::pair<std::string, unsigned>> presses;
  for (auto& r : client->ofType(Type::keyPress)) {
    if (!r.text.empty()) presses.push_back({r.text, r.state});
  }
  ASSERT_EQ(presses.size(), 3u);
  EXPECT_EQ(presses[0].first, "c");
  EXPECT_TRUE(presses[0].second & XInputRecorder::mod4Mask);
  EXPECT_EQ(presses[1].first, "A");
  EXPECT_TRUE(presses[1].second & XInputRecorder::shiftMask);
  EXPECT_EQ(presses[2].first, "a");
  EXPECT_EQ(presses[2].second & (XInputRecorder::shiftMask | XInputRecorder::mod4Mask), 0u);
}

TEST_F(XTestPosterTest, CapsLockAppliesToItsKeysAndIsNotLeftLocked) {
  poster->post(key(EventKind::flagsChanged, 57, flag::alphaShift));
  poster->post(key(EventKind::keyDown, 0, flag::alphaShift));
  poster->post(key(EventKind::keyUp, 0, flag::alphaShift));
  InputEvent text = key(EventKind::keyDown, 0);
  text.text = u"b";
  poster->post(text);
  poster->post(key(EventKind::keyDown, 0));
  poster->post(key(EventKind::keyUp, 0));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "Aba"; })) << client->typedText();
  std::vector<unsigned> locks;
  for (auto& r : client->ofType(Type::keyPress)) {
    if (!r.text.empty()) locks.push_back(r.state & XInputRecorder::lockMask);
  }
  EXPECT_EQ(locks, (std::vector<unsigned>{XInputRecorder::lockMask, 0, 0}));
}

TEST_F(XTestPosterTest, HeldKeysRepeatOnlyWhenTheDeviceRepeats) {
  ASSERT_TRUE(poster->post(key(EventKind::keyDown, 0)));
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyPress) == 1; }));
  unsigned code = client->ofType(Type::keyPress)[0].keycode;
  EXPECT_FALSE(client->autoRepeats(code));
  InputEvent repeat = key(EventKind::keyDown, 0);
  repeat.autorepeat = true;
  poster->post(repeat);
  poster->post(key(EventKind::keyUp, 0));
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyRelease) == 2; }));
  client->drain();
  EXPECT_EQ(countOf(Type::keyPress), 2u);
  // Off for as long as the device stays, so that its next press changes
  // nothing on the desktop; back once it has gone.
  EXPECT_FALSE(client->autoRepeats(code));
  poster->deviceLeft();
  EXPECT_TRUE(client->autoRepeats(code));
}

// A burst of key messages changes no keyboard control after the first
// press of each key (a map notice makes every XKB program read its whole
// map again); a key held across a new map (setxkbmap) is kept from
// repeating there too, and has its repeat back once the device has gone.
TEST_F(XTestPosterTest, KeyMessagesChangeNoControlAndAHeldKeyNeverRepeatsOnTheServer) {
  auto notices = tavrin::test::XkbMapNotices::open(xvfb->display());
  ASSERT_TRUE(notices);
  for (int i = 0; i < 200; ++i) {
    poster->post(key(EventKind::keyDown, uint16_t(i % 2 ? 0 : 11)));
    poster->post(key(EventKind::keyUp, uint16_t(i % 2 ? 0 : 11)));
  }
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyRelease) == 200; }));
  EXPECT_EQ(notices->count(), 0);

  poster->post(key(EventKind::keyDown, 0));
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyPress) == 201; }));
  const unsigned code = client->ofType(Type::keyPress).back().keycode;
  ASSERT_TRUE(tavrin::test::useLayouts(xvfb->display(), "us,ru", 0));
  InputEvent repeat = key(EventKind::keyDown, 0);
  repeat.autorepeat = true;
  poster->post(repeat);
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyPress) == 202; }));
  EXPECT_FALSE(client->autoRepeats(code));
  poster->post(key(EventKind::keyUp, 0));
  poster->deviceLeft();
  EXPECT_TRUE(client->autoRepeats(code));
  EXPECT_TRUE(client->autoRepeats(client->ofType(Type::keyPress)[0].keycode));
}

// A run that ended with the device's keys kept from repeating, and no guard
// to give them back (here: a poster still open, as a killed one would have
// left the server): the next start gives back what its record names, and
// takes a record it cannot read for none.
TEST_F(XTestPosterTest, TheNextStartGivesBackTheRepeatARunLeftOff) {
  tavrin::test::TempHome home;
  const auto record = home.root() / "keys-repeat-off.json";
  auto left = XTestEventPoster::open(xvfb->display(), {.repeatRecord = record});
  ASSERT_TRUE(left);
  left->post(key(EventKind::keyDown, 0));
  left->post(key(EventKind::keyUp, 0));
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyRelease) == 1; }));
  const unsigned code = client->ofType(Type::keyPress)[0].keycode;
  ASSERT_FALSE(client->autoRepeats(code));
  ASSERT_TRUE(std::filesystem::exists(record));

  auto next = XTestEventPoster::open(xvfb->display(), {.repeatRecord = record});
  ASSERT_TRUE(next);
  EXPECT_TRUE(client->autoRepeats(code));
  EXPECT_FALSE(std::filesystem::exists(record));

  for (const std::string unreadable :
       {"{", R"({"display": "another:99", "keys": [38]})", R"({"display": 1, "keys": [3]})"}) {
    std::ofstream(record) << unreadable;
    EXPECT_TRUE(XTestEventPoster::open(xvfb->display(), {.repeatRecord = record})) << unreadable;
    EXPECT_TRUE(std::filesystem::exists(record)) << unreadable;
  }
}

// The display keeps a US map: a JIS key types what it shows there, with the
// shift the map needs, and a repeat types it again.
TEST_F(XTestPosterTest, KeysTypeWhatTheDevicesKeyboardShows) {
  auto jis = [](EventKind kind, uint16_t code, uint64_t flags = 0) {
    auto e = key(kind, code, flags);
    e.keyboardType = KeyboardHardware::jisType;
    return e;
  };
  for (auto [code, flags] : std::vector<std::pair<uint16_t, uint64_t>>{{33, 0}, {41, flag::shift}, {42, 0}}) {
    poster->post(jis(EventKind::keyDown, code, flags));
    poster->post(jis(EventKind::keyUp, code, flags));
  }
  // An ANSI key held with the device's shift key, then repeated.
  poster->post(key(EventKind::flagsChanged, 56, flag::shift | flag::leftShift));
  poster->post(key(EventKind::keyDown, 19, flag::shift | flag::leftShift));
  InputEvent repeat = key(EventKind::keyDown, 19, flag::shift | flag::leftShift);
  repeat.autorepeat = true;
  poster->post(repeat);
  poster->post(key(EventKind::keyUp, 19, flag::shift | flag::leftShift));
  poster->post(key(EventKind::flagsChanged, 56, 0));
  // With Ctrl the key stays a shortcut of its unshifted character.
  poster->post(jis(EventKind::keyDown, 33, flag::control));
  poster->post(jis(EventKind::keyUp, 33, flag::control));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText().starts_with("@+]@@"); })) << client->typedText();
  auto shortcut = [&] {
    for (auto& r : client->ofType(Type::keyPress)) {
      const bool modifier = r.keysym >= 0xffe1 && r.keysym <= 0xffee;
      if ((r.state & XInputRecorder::controlMask) && !modifier) return std::optional<XInputRecord>(r);
    }
    return std::optional<XInputRecord>();
  };
  ASSERT_TRUE(client->waitFor([&](auto&) { return shortcut().has_value(); }));
  EXPECT_EQ(shortcut()->keysym, uint32_t('@'));
  EXPECT_TRUE(shortcut()->state & XInputRecorder::shiftMask);
}

TEST_F(XTestPosterTest, EisuAndKanaSwitchTheMethodWithItsOwnKeys) {
  std::string source = "fcitx5:anthy";
  poster.reset();
  poster = XTestEventPoster::open(xvfb->display(), {.inputSource = [&] {
                                    return std::optional<InputSourceInfo>(InputSourceInfo{source, {}, {}});
                                  }});
  ASSERT_TRUE(poster);
  poster->post(key(EventKind::keyDown, 102));
  poster->post(key(EventKind::keyUp, 102));
  // Already in kana: nothing at all goes out.
  source = "ibus:anthy.Japanese";
  poster->post(key(EventKind::keyDown, 104));
  poster->post(key(EventKind::keyUp, 104));
  // No key of the method for it: the device's key as it stands.
  source = "ibus:xkb:us::eng";
  poster->post(key(EventKind::keyDown, 104));
  poster->post(key(EventKind::keyUp, 104));
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::keyRelease) == 2; }));
  client->drain();
  std::vector<uint32_t> pressed;
  for (auto& r : client->ofType(Type::keyPress)) pressed.push_back(r.keysym);
  EXPECT_EQ(pressed, (std::vector<uint32_t>{0xff36, 0xff23}));  // Hangul_Romaja, Henkan
}

// The program in front has taken in the keys once it has read them (it
// answers the ping behind them as it reads); one given up on is not waited
// for again.
TEST_F(XTestPosterTest, KeysAreTakenInOnceTheProgramInFrontHasReadThem) {
  EXPECT_TRUE(poster->keysTakenIn());
  ASSERT_TRUE(poster->post(key(EventKind::keyDown, 0)));
  ASSERT_TRUE(poster->post(key(EventKind::keyUp, 0)));
  EXPECT_FALSE(poster->keysTakenIn());
  EXPECT_FALSE(poster->keysTakenIn());
  ASSERT_TRUE(client->waitFor([&](auto& r) { return r.size() >= 2 && poster->keysTakenIn(); }));
  ASSERT_TRUE(poster->post(key(EventKind::keyDown, 1)));
  EXPECT_FALSE(poster->keysTakenIn());
  poster->keysOverdue();
  ASSERT_TRUE(poster->post(key(EventKind::keyUp, 1)));
  EXPECT_TRUE(poster->keysTakenIn());
}

// The keys of an ANSI keyboard that show a character, what each shows plain
// and with shift, and the space bar.
struct AnsiKeys {
  std::vector<uint16_t> codes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                 33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 50, 49};
  std::string plain = "asdfhgzxcvbqweryt123465=97-80]ou[iplj'k;\\,/nm.` ";
  std::string shifted = "ASDFHGZXCVBQWERYT!@#$^%+(&_*)}OU{IPLJ\"K:|<?NM>~ ";
  // The key and shift that type `c`.
  std::pair<uint16_t, bool> of(char c) const {
    if (auto at = plain.find(c); at != std::string::npos) return {codes[at], false};
    return {codes[shifted.find(c)], true};
  }
};

class XTestPosterLayoutTest : public XTestPosterTest {
 protected:
  // The desktop's layouts as its settings set them, with `locked` the group
  // in force, as the panel's layout switch leaves it.
  void useLayouts(const std::string& layouts, unsigned locked) {
    ASSERT_TRUE(tavrin::test::useLayouts(xvfb->display(), layouts, locked));
  }
  void lockGroup(unsigned group) { ASSERT_TRUE(tavrin::test::lockGroup(xvfb->display(), group)); }
  std::optional<unsigned> groupNow() { return tavrin::test::lockedGroup(xvfb->display()); }
  // Posts from a thread of its own, as the host's input queue does, while
  // the program in front reads (and answers pings) in waitFor.
  struct Device {
    explicit Device(std::function<void()> posts) : thread(std::move(posts)) {}
    ~Device() { thread.join(); }
    std::thread thread;
  };
  void type(const std::u16string& text) {
    InputEvent down = key(EventKind::keyDown, 0);
    down.text = text;
    ASSERT_TRUE(poster->post(down));
  }
  void press(char c) {
    const auto [code, shift] = AnsiKeys().of(c);
    const uint64_t flags = shift ? flag::shift : 0;
    ASSERT_TRUE(poster->post(ansi(EventKind::keyDown, code, flags)));
    ASSERT_TRUE(poster->post(ansi(EventKind::keyUp, code, flags)));
  }
  static InputEvent ansi(EventKind kind, uint16_t code, uint64_t flags = 0) {
    auto e = key(kind, code, flags);
    e.keyboardType = KeyboardHardware::ansiType;
    return e;
  }
  // The groups the presses that typed something went out in.
  std::set<unsigned> groupsTypedIn(size_t from = 0) {
    std::set<unsigned> groups;
    const auto presses = client->ofType(Type::keyPress);
    for (size_t i = from; i < presses.size(); ++i) {
      if (!presses[i].text.empty()) groups.insert(tavrin::test::groupOfState(presses[i].state));
    }
    return groups;
  }
  std::string printable() {
    std::string all;
    for (char c = 0x20; c < 0x7f; ++c) all += c;
    return all;
  }
};

// Two layouts, either in force: text and the device's keys find their keys
// in the group in force, and what that group lacks is typed with the other
// group latched for its key alone, the user's group locked throughout; a
// third-level character goes out on its own key.
TEST_F(XTestPosterLayoutTest, TextAndKeysTypeInTheGroupInForce) {
  struct Case {
    const char* layouts;
    unsigned group;
  };
  for (const auto& c : {Case{"us,ru", 1}, Case{"us,de", 1}, Case{"ru,us", 0}}) {
    SCOPED_TRACE(c.layouts);
    useLayouts(c.layouts, c.group);
    client->drain();
    client->clear();
    const std::string ascii = printable();
    Device device([&] {
      type(std::u16string(ascii.begin(), ascii.end()));
      for (char k : std::string("hello W;@")) press(k);
    });
    const std::string expected = ascii + "hello W;@";
    ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == expected; })) << client->typedText();
    EXPECT_EQ(groupNow(), c.group);
    // What the group in force has went out in it.
    for (const auto& r : client->ofType(Type::keyPress)) {
      if (r.text == "." || r.text == "1") {
        EXPECT_EQ(tavrin::test::groupOfState(r.state), c.group);
      }
    }
    if (std::string(c.layouts) == "us,de") {
      // German keeps @ on AltGr+q: that key, with the third level's modifier.
      for (const auto& r : client->ofType(Type::keyPress)) {
        if (r.text != "@") continue;
        EXPECT_EQ(r.keycode, 24u);
        EXPECT_TRUE(r.state & (1u << 7));  // Mod5, the third level
      }
    }
  }
}

// The user switches the group between two texts (and keys): what follows
// goes out in the new group, what went before stays as typed.
TEST_F(XTestPosterLayoutTest, AGroupSwitchedMidwayHoldsFromTheNextKeyOn) {
  useLayouts("us,ru", 0);
  type(u"a.b;");
  press('.');
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "a.b;."; })) << client->typedText();
  const size_t before = client->ofType(Type::keyPress).size();
  lockGroup(1);
  type(u".,;");
  press('.');
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "a.b;..,;."; })) << client->typedText();
  EXPECT_EQ(groupsTypedIn(before), std::set<unsigned>{1});
  type(u"'b");
  press('b');
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "a.b;..,;.'bb"; })) << client->typedText();
  EXPECT_EQ(groupNow(), 1u);
}

// A clock that stands still: the poster waits for the program in front as
// long as it takes.
struct StillClock final : tavrin::Clock {
  double uptime() const override { return 100; }
  double now() const override { return 100; }
};

// On a layout without Latin letters the letters go out on the few spare key
// codes. Posted at once while the program in front reads nothing, a spare
// is not lent to another symbol before the program has read the key typed on
// it: whenever it reads them, it reads what was typed.
TEST_F(XTestPosterLayoutTest, KeysOnSpareCodesComeOutRightWhenTheProgramReadsThemLate) {
  useLayouts("ru", 0);
  poster.reset();
  poster = XTestEventPoster::open(xvfb->display(), {.clock = std::make_shared<StillClock>()});
  ASSERT_TRUE(poster);
  const std::string pangram = "the quick brown fox jumps over the lazy dog";
  const AnsiKeys keys;
  std::atomic<bool> posted = false;
  std::thread device([&] {
    for (char c : pangram) press(c);
    for (const auto& all : {keys.plain, keys.shifted}) {
      for (char c : all.substr(0, all.size() - 1)) press(c);
    }
    posted = true;
  });
  // The program in front reads nothing for a while.
  tavrin::test::waitUntil([&] { return posted.load(); }, 0.5);
  const std::string expected = pangram + keys.plain.substr(0, 47) + keys.shifted.substr(0, 47);
  const bool typed = client->waitFor([&](auto&) { return client->typedText() == expected; }, 20);
  // Read on (and answer) until the device is through, whatever came out.
  client->waitFor([&](auto&) { return posted.load(); }, 20);
  device.join();
  EXPECT_TRUE(typed) << client->typedText();
}

// With a device that names no keyboard, its keys stand for this display's
// kind of keyboard, which is followed when another keyboard is chosen.
TEST_F(XTestPosterLayoutTest, TheDisplaysKindOfKeyboardIsFollowedWhenItChanges) {
  useLayouts("us", 0);
  poster->post(key(EventKind::keyDown, 33));  // [ on an ANSI keyboard, @ on a JIS one
  poster->post(key(EventKind::keyUp, 33));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "["; })) << client->typedText();
  ASSERT_EQ(tavrin::test::runWithEnvironment({"setxkbmap", "-model", "jp106", "-layout", "jp"},
                                             {{"DISPLAY", xvfb->display()}, {"PATH", "/usr/bin:/bin"}}),
            0);
  ASSERT_TRUE(tavrin::test::waitUntil(
      [&] {
        auto names = XkbNames::read(xvfb->display());
        return names && names->japanese();
      },
      10));
  poster->post(key(EventKind::keyDown, 33));
  poster->post(key(EventKind::keyUp, 33));
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "[@"; })) << client->typedText();
}

// A code lent for the device's text is empty again once the device has
// left; one that a run which was killed left lent (its record on the root
// window names a process that is gone) is emptied by the next run's start,
// while one a live process lent stays.
TEST_F(XTestPosterLayoutTest, SpareCodesAreGivenBackWhenTheDeviceLeavesAndAfterAKilledRun) {
  constexpr unsigned long world = 0x1004e16;  // 世: no layout of the map has it
  constexpr unsigned long alpha = 0x7e1;      // Greek_alpha
  constexpr unsigned long beta = 0x7e2;       // Greek_beta
  useLayouts("us", 0);
  type(u"世");
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "世"; })) << client->typedText();
  EXPECT_NE(tavrin::test::keyCodeTyping(xvfb->display(), world), 0u);
  {
    // The program in front reads on (and answers the ping) meanwhile.
    std::atomic<bool> left = false;
    Device device([&] {
      poster->deviceLeft();
      left = true;
    });
    ASSERT_TRUE(client->waitFor([&](auto&) { return left.load(); }, 20));
  }
  EXPECT_EQ(tavrin::test::keyCodeTyping(xvfb->display(), world), 0u);

  // Two records as other runs of this machine leave them: one of a process
  // that has ended, one of this test's parent, alive.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  auto leave = [&](pid_t pid, unsigned code, unsigned long sym) {
    ASSERT_TRUE(tavrin::test::bindKeyCode(xvfb->display(), code, sym));
    ASSERT_TRUE(tavrin::test::setRootIntegers(xvfb->display(),
                                              std::string("_TAVRIN_LENT_KEY_CODES_") + host + "_" + std::to_string(pid),
                                              {long(code), long(sym)}));
  };
  const auto empty = tavrin::test::emptyKeyCodes(xvfb->display());
  ASSERT_GE(empty.size(), 2u);
  leave(gone, empty[0], alpha);
  leave(::getppid(), empty[1], beta);
  ASSERT_EQ(tavrin::test::keyCodeTyping(xvfb->display(), alpha), empty[0]);
  poster.reset();
  poster = XTestEventPoster::open(xvfb->display());
  ASSERT_TRUE(poster);
  EXPECT_EQ(tavrin::test::keyCodeTyping(xvfb->display(), alpha), 0u);
  EXPECT_EQ(tavrin::test::keyCodeTyping(xvfb->display(), beta), empty[1]);
  tavrin::test::bindKeyCode(xvfb->display(), empty[1], 0);
}

// A program that reads keys through an input method looks a key up only when
// the method gives it back, and fetches the map's changes as it does; a
// change that reaches it during that fetch is lost to it. So once keys went
// out, a spare is bound anew only after the method has shown that it handled
// them, however long the program itself took to read them.
TEST_F(XTestPosterLayoutTest, SparesAreBoundAnewOnlyOnceTheMethodHasHandledTheKeysSent) {
  constexpr unsigned long world = 0x1004e16;  // 世, 界: no layout of the map has them
  constexpr unsigned long realm = 0x100754c;
  useLayouts("us", 0);
  std::mutex mutex;
  std::vector<size_t> asks;
  std::function<void()> answer;
  poster.reset();
  poster = XTestEventPoster::open(xvfb->display(), {.keysHandled = [&](size_t keys, std::function<void()> then) {
                                    std::lock_guard lock(mutex);
                                    asks.push_back(keys);
                                    answer = std::move(then);
                                  }});
  ASSERT_TRUE(poster);
  // Nothing went out before the first: it is bound with no question.
  type(u"a世");
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "a世"; })) << client->typedText();
  EXPECT_TRUE(asks.empty());
  {
    std::atomic<bool> typed = false;
    Device device([&] {
      type(u"界");
      typed = true;
    });
    const auto asked = [&] {
      std::lock_guard lock(mutex);
      return answer != nullptr;
    };
    ASSERT_TRUE(client->waitFor([&](auto&) { return asked(); }, 20));
    // The program has read "a世" and answered the ping; the method has not
    // answered yet.
    EXPECT_EQ(tavrin::test::keyCodeTyping(xvfb->display(), realm), 0u);
    EXPECT_FALSE(typed.load());
    std::function<void()> then;
    {
      std::lock_guard lock(mutex);
      // "a" and 世: a press and a release each.
      EXPECT_EQ(asks, std::vector<size_t>{1});
      then = std::exchange(answer, nullptr);
    }
    std::thread([then] { then(); }).join();
    ASSERT_TRUE(client->waitFor([&](auto&) { return typed.load(); }, 20));
  }
  ASSERT_TRUE(client->waitFor([&](auto&) { return client->typedText() == "a世界"; })) << client->typedText();
  EXPECT_NE(tavrin::test::keyCodeTyping(xvfb->display(), realm), 0u);
  EXPECT_NE(tavrin::test::keyCodeTyping(xvfb->display(), world), 0u);
}

// A program given up on is not asked again, but a later program whose
// window the server gives the same id (as it does to the next client after
// one has gone) is.
TEST_F(XTestPosterTest, AWindowGivenUpOnCountsForItselfNotForALaterOneWithItsId) {
  ASSERT_TRUE(poster->post(key(EventKind::keyDown, 0)));
  ASSERT_TRUE(poster->post(key(EventKind::keyUp, 0)));
  EXPECT_FALSE(poster->keysTakenIn());
  poster->keysOverdue();
  const unsigned long window = client->window();
  client.reset();
  std::string error;
  client = XInputRecorder::open(xvfb->display(), &error);
  ASSERT_TRUE(client) << error;
  if (client->window() != window) GTEST_SKIP() << "the server gave the later window another id";
  ASSERT_TRUE(poster->post(key(EventKind::keyDown, 1)));
  ASSERT_TRUE(poster->post(key(EventKind::keyUp, 1)));
  EXPECT_FALSE(poster->keysTakenIn());
  ASSERT_TRUE(client->waitFor([&](auto& r) { return r.size() >= 2 && poster->keysTakenIn(); }));
}

TEST_F(XTestPosterTest, ClosingReleasesWhatIsHeld) {
  poster->post(key(EventKind::flagsChanged, 56, flag::shift | flag::leftShift));
  poster->post(key(EventKind::keyDown, 0, flag::shift | flag::leftShift));
  poster->post(mouse(EventKind::leftMouseDown, {10, 10}));
  poster.reset();
  ASSERT_TRUE(client->waitFor([&](auto&) { return countOf(Type::buttonRelease) == 1; }));
  client->drain();
  // Every press has its release: a, shift and the button; a repeats again.
  EXPECT_EQ(countOf(Type::keyPress), countOf(Type::keyRelease));
  for (auto& press : client->ofType(Type::keyPress)) {
    if (press.keysym == 'A') {
      EXPECT_TRUE(client->autoRepeats(press.keycode));
    }
  }
}

}  // namespace xtest_event_poster_test
}  // namespace platform::linux

namespace platform::linux {
namespace xtest_event_poster_test {

TEST(LinuxEnvironment, WithoutAnXDisplayInputGoesNowhereButThePointerIsKept) {
  tavrin::LogCapture log;
  Environment env(Paths::under("/nonexistent/tavrin-test"), ":987654");
  auto poster = env.eventPoster();
  ASSERT_TRUE(poster);
  EXPECT_EQ(env.eventPoster(), poster);
  EXPECT_TRUE(log.contains("input: no X display"));
  EXPECT_EQ(poster->pointerLocation(), std::nullopt);
  InputEvent move;
  move.location = {12, 34};
  EXPECT_TRUE(poster->post(move));
  EXPECT_EQ(poster->pointerLocation(), (Point{12, 34}));
  // The keyboard answers as one ANSI type; the one input source types ASCII.
  auto keyboards = env.keyboardHardware();
  EXPECT_EQ(keyboards->layoutCode(keyboards->currentType()), 0x414E5349u);
  EXPECT_EQ(env.inputSources()->current()->asciiCapable, true);
}

}  // namespace xtest_event_poster_test
}  // namespace platform::linux
