// The host with this desktop's input method: a real IBus daemon with the
// Anthy engine on a private Xvfb, and another program's Qt text field that
// types through it. One desktop and one daemon for the whole suite; each
// test puts the method into the mode it needs first.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "core/log.h"
#include "core/server_message.h"
#include "hostkit/host_description.h"
#include "hostkit/input/input_injector.h"
#include "hostkit/input/input_source.h"
#include "hostkit/session/display_selection.h"
#include "platform/fake/display_services.h"
#include "platform/fake/event_poster.h"
#include "platform/linux/input_sources.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/input_mode_device.h"
#include "tests/support/openbox.h"
#include "tests/support/session_bus.h"
#include "tests/support/session_harness.h"
#include "tests/support/wait.h"
#include "tests/support/xtest_key.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace input_method_live_test {

using platform::linux::InputSources;
using tavrin::test::waitUntil;
using Texts = std::vector<std::string>;

constexpr double patience = 20;
constexpr const char* japanese = "anthy";
constexpr const char* typed = "hello, こんにちは 123";

// `text` (UTF-8) without its last two characters.
std::string withoutLastTwo(std::string text) {
  for (int dropped = 0; dropped < 2 && !text.empty();) {
    if ((static_cast<unsigned char>(text.back()) & 0xC0) != 0x80) ++dropped;
    text.pop_back();
  }
  return text;
}

struct Desktop {
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::IBusDaemon> ibus;
  std::unique_ptr<tavrin::test::FieldPeer> field;
  std::string error;
};

class InputMethodLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop = new Desktop;
    auto& d = *desktop;
    d.xvfb = tavrin::test::Xvfb::start(1024, 768, &d.error);
    if (!d.xvfb) return;
    d.openbox = tavrin::test::Openbox::start(d.xvfb->display(), 1, &d.error);
    if (!d.openbox) return;
    d.ibus = tavrin::test::IBusDaemon::start(d.xvfb->display(), &d.error, true);
    if (!d.ibus) return;
    auto environment = d.ibus->environment();
    environment["QT_IM_MODULE"] = "ibus";
    environment["QT_QPA_PLATFORM"] = "xcb";
    d.field = std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), environment);
  }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(desktop->field) << desktop->error;
    ASSERT_TRUE(waitUntil([] { return desktop->field->focused(); }, patience)) << "the text field in front";
    const auto& environment = desktop->ibus->environment();
    sources = InputSources::make({{environment.begin(), environment.end()}, desktop->xvfb->display(), [] {
                                    auto names = platform::linux::XkbNames::read(desktop->xvfb->display());
                                    return names ? names->layout : std::string();
                                  }});
    ASSERT_TRUE(sources->looked(patience));
    ASSERT_EQ(sources->framework(), "IBus");
    poster = platform::linux::XTestEventPoster::open(desktop->xvfb->display(),
                                                     {.inputSource =
                                                          [weak = std::weak_ptr(sources)] {
                                                            auto sources = weak.lock();
                                                            return sources ? sources->current() : std::nullopt;
                                                          },
                                                      .modeChangesShown =
                                                          [weak = std::weak_ptr(sources)] {
                                                            auto sources = weak.lock();
                                                            return sources ? sources->modeChangesShown() : 0;
                                                          }});
    ASSERT_TRUE(poster);
    injector =
        InputInjector::make({.queue = input,
                             .main = main,
                             .clock = std::make_shared<tavrin::SystemClock>(),
                             .poster = poster,
                             .keyboards = std::make_shared<platform::linux::KeyboardHardware>(desktop->xvfb->display()),
                             .inputSources = sources,
                             .shownBounds =
                                 [] {
                                   return tavrin::Rect{0, 0, 1024, 768};
                                 },
                             .systemAction = {},
                             .spaces = nullptr});
  }
  void TearDown() override {
    // Work of the injector's may still run on the pool (a text's return to
    // the user's engine): it lets the injector go before the pool and the
    // queues go with the test, never on one of the pool's own threads.
    std::weak_ptr<InputInjector> left = injector;
    injector.reset();
    EXPECT_TRUE(waitUntil([&] { return left.expired(); }, patience));
    poster.reset();
    sources.reset();
  }

  bool japaneseNow() { return InputSource::isJapanese(*sources); }
  // Selects the Japanese engine and its kana or its Latin mode, as the user
  // would: the engine from the desktop's list, the mode with Anthy's key.
  void useJapanese(bool kana) {
    useEngine(japanese);
    ASSERT_TRUE(waitUntil([&] { return modeKnown(); }, patience)) << sources->current()->identifier;
    if (japaneseNow() != kana) toggleMode();
    ASSERT_TRUE(waitUntil([&] { return japaneseNow() == kana; }, patience));
  }
  // The command says it failed when it has no input context of its own;
  // the daemon has selected the engine all the same.
  void useEngine(const std::string& engine) {
    tavrin::test::runWithEnvironment({"ibus", "engine", engine}, desktop->ibus->environment());
    ASSERT_TRUE(waitUntil([&] { return engineNow() == engine; }, patience)) << engineNow();
  }
  void toggleMode() { ASSERT_TRUE(tavrin::test::pressKeyThroughXTest(desktop->xvfb->display(), "j", {"Control_L"})); }
  std::string engineNow() {
    auto engine = platform::linux::engineOf(sources->current()->identifier);
    return engine ? engine->engine : std::string();
  }
  bool modeKnown() { return sources->current()->asciiCapable.has_value(); }
  void type(const std::string& text) { injector->handle(tavrin::ClientMessage::Text{text}); }
  void press(uint16_t code, tavrin::Modifiers modifiers = {}) {
    injector->handle(tavrin::ClientMessage::Key{code, true, false, modifiers});
    injector->handle(tavrin::ClientMessage::Key{code, false, false, modifiers});
  }
  void setLayout(tavrin::KeyboardLayoutKind kind) { injector->handle(tavrin::ClientMessage::SetLayout{kind}); }
  // The desktop's keyboard settings, as a user sets them.
  static int setKeyboard(const std::string& model, const std::string& layout) {
    return tavrin::test::runWithEnvironment({"setxkbmap", "-model", model, "-layout", layout},
                                            {{"DISPLAY", desktop->xvfb->display()}, {"PATH", "/usr/bin:/bin"}});
  }
  // A field of a program that takes keys as they come, in front.
  void plainFieldInFront() {
    auto environment = desktop->ibus->environment();
    environment["QT_QPA_PLATFORM"] = "xcb";
    desktop->field.reset();
    desktop->field =
        std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), environment);
    ASSERT_TRUE(waitUntil([] { return desktop->field->focused(); }, patience));
  }
  // A plain X client's field, reaching the method over XIM.
  void ximFieldInFront() {
    desktop->field.reset();
    desktop->field = std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(QEL_XIM_FIELD_PEER),
                                                               desktop->ibus->environment());
    ASSERT_TRUE(waitUntil([] { return desktop->field->focused(); }, patience));
  }
  void methodFieldInFront() {
    auto environment = desktop->ibus->environment();
    environment["QT_IM_MODULE"] = "ibus";
    environment["QT_QPA_PLATFORM"] = "xcb";
    desktop->field.reset();
    desktop->field =
        std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), environment);
    ASSERT_TRUE(waitUntil([] { return desktop->field->focused(); }, patience));
  }

  static inline Desktop* desktop = nullptr;
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> input = tavrin::AsioQueue::make(pool, "tavrin.input");
  std::shared_ptr<tavrin::AsioQueue> main = tavrin::AsioQueue::make(pool, "main");
  std::shared_ptr<InputSources> sources;
  std::shared_ptr<platform::linux::XTestEventPoster> poster;
  std::shared_ptr<InputInjector> injector;
};

TEST_F(InputMethodLive, TypedTextArrivesAsSentInKanaAndInDirectModeAndTheModeStays) {
  for (const bool kana : {true, false}) {
    useJapanese(kana);
    const auto before = desktop->field->text();
    type(typed);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + typed; }, patience))
        << (kana ? "kana: " : "direct: ") << desktop->field->text();
    EXPECT_TRUE(waitUntil([&] { return engineNow() == japanese && japaneseNow() == kana; }, patience))
        << sources->current()->identifier;
  }
  // Text of Japanese only passes the method in its kana mode as sent.
  useJapanese(true);
  const auto before = desktop->field->text();
  type("日本語");
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + "日本語"; }, patience))
      << desktop->field->text();
  EXPECT_TRUE(japaneseNow());
}

TEST_F(InputMethodLive, SwitchingTheEngineOrItsModeTellsTheDeviceOncePerChange) {
  useJapanese(false);
  tavrin::test::InputModeDevice device(sources);
  const auto& on = device.on;
  const auto& off = device.off;

  toggleMode();  // kana
  ASSERT_TRUE(device.hears(1, patience));
  toggleMode();  // Latin
  ASSERT_TRUE(device.hears(2, patience));
  toggleMode();  // kana again, then another engine and back
  ASSERT_TRUE(device.hears(3, patience));
  useEngine("xkb:us::eng");
  ASSERT_TRUE(device.hears(4, patience));
  useEngine(japanese);
  ASSERT_TRUE(device.hears(5, patience));
  // Typing switches to direct input and back: the device sees nothing of
  // it, and hears the next change as the next message.
  // Text without ASCII waits behind the typing until the method is back.
  const auto before = desktop->field->text();
  type(typed);
  type("。");
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + typed + "。"; }, patience));
  toggleMode();
  ASSERT_TRUE(device.hears(6, patience));
  EXPECT_EQ(device.said, (Texts{on, off, on, off, on, off}));
}

// The layout changes under a host that has started: text and keys go out
// under the layout in force, and a kana lent a key before is typed again.
TEST_F(InputMethodLive, TextAndKeysArriveExactOnALayoutChosenAfterTheHostStarted) {
  useEngine("xkb:us::eng");
  std::string ascii;
  for (char c = 0x20; c < 0x7f; ++c) ascii += c;
  const std::string text = ascii + "かなカナ、。";
  // Unshifted keys by their code, and shifted letters.
  const std::vector<std::pair<uint16_t, std::string>> keys = {
      {0, "a"},   {11, "b"}, {18, "1"}, {29, "0"}, {27, "-"}, {24, "="}, {33, "["}, {30, "]"},
      {42, "\\"}, {41, ";"}, {39, "'"}, {43, ","}, {47, "."}, {44, "/"}, {50, "`"}, {49, " "}};
  auto typesExactly = [&](const std::string& layout) {
    SCOPED_TRACE(layout);
    auto before = desktop->field->text();
    type(text);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + text; }, patience)) << desktop->field->text();
    // Key messages in a burst, as a device sends them after a stall: they
    // arrive in order, however the field's method answers each.
    before = desktop->field->text();
    std::string pressed;
    for (const auto& [code, typed] : keys) {
      press(code);
      pressed += typed;
    }
    press(0, tavrin::Modifiers::shift);
    pressed += "A";
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + pressed; }, patience))
        << desktop->field->text();
  };
  // The keys above are those of a US keyboard, which the device shows on any
  // layout once it says so.
  setLayout(tavrin::KeyboardLayoutKind::us);
  typesExactly("us at start");
  ASSERT_EQ(setKeyboard("jp106", "jp"), 0);
  typesExactly("jp");
  ASSERT_EQ(setKeyboard("pc105", "us"), 0);
  typesExactly("us again");
}

// The device's 英数 and かな put Anthy into Latin and kana input, as on a
// Japanese keyboard, and leave it there when it is there already.
TEST_F(InputMethodLive, EisuAndKanaKeysSwitchAnthysMode) {
  constexpr uint16_t eisu = 102;
  constexpr uint16_t kana = 104;
  useJapanese(true);
  for (int round = 0; round < 2; ++round) {
    press(eisu);
    ASSERT_TRUE(waitUntil([&] { return modeKnown() && !japaneseNow(); }, patience)) << sources->current()->identifier;
    press(eisu);
    press(kana);
    ASSERT_TRUE(waitUntil([&] { return japaneseNow(); }, patience)) << sources->current()->identifier;
    press(kana);
  }
  // Keys typed after each go through the mode it chose.
  const auto before = desktop->field->text();
  press(eisu);
  press(0);
  ASSERT_TRUE(waitUntil([&] { return !japaneseNow(); }, patience));
  press(kana);
  press(0);
  press(36);
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + "aあ"; }, patience)) << desktop->field->text();
  EXPECT_TRUE(japaneseNow());
}

// 英数 and かな pressed back to back, closer than the method shows each
// mode (posted at once, the way a loaded machine lets keys a device sent
// tens of milliseconds apart pile up): each starts from the mode the key
// before asked for, whatever the order and the mode before.
TEST_F(InputMethodLive, EisuAndKanaBackToBackLeaveTheModeOfTheLast) {
  constexpr uint16_t eisu = 102;
  constexpr uint16_t kana = 104;
  struct Case {
    bool kanaBefore;
    std::vector<uint16_t> keys;
    bool kanaAfter;
  };
  for (const auto& c : std::vector<Case>{{true, {eisu, kana}, true},
                                         {true, {kana, eisu}, false},
                                         {false, {eisu, kana}, true},
                                         {false, {kana, eisu}, false},
                                         {true, {eisu, kana, eisu}, false},
                                         {false, {kana, eisu, kana}, true}}) {
    SCOPED_TRACE(std::string(c.kanaBefore ? "from kana," : "from Latin,") + " keys " + std::to_string(c.keys.size()) +
                 (c.keys.back() == kana ? ", かな last" : ", 英数 last"));
    useJapanese(c.kanaBefore);
    const auto before = desktop->field->text();
    for (const auto key : c.keys) {
      platform::InputEvent event;
      event.keyCode = key;
      for (const auto kind : {platform::EventKind::keyDown, platform::EventKind::keyUp}) {
        event.kind = kind;
        ASSERT_TRUE(poster->post(event));
      }
    }
    // The mode shows in what a key types; Return commits a kana.
    press(0);
    press(36);
    const std::string typed = c.kanaAfter ? "あ" : "a";
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + typed; }, patience))
        << desktop->field->text();
    ASSERT_TRUE(waitUntil([&] { return modeKnown() && japaneseNow() == c.kanaAfter; }, patience))
        << sources->current()->identifier;
  }
}

// Every key that shows a character on the keyboard the device shows, a US or
// a Japanese one, plain and with shift, types what it shows on the
// computer's US, Japanese and German layouts; Ctrl+A and Ctrl+C stay
// shortcuts on each.
TEST_F(InputMethodLive, KeysTypeWhatTheDevicesKeyboardShowsOnEveryLayout) {
  useEngine("xkb:us::eng");
  struct Shown {
    tavrin::KeyboardLayoutKind kind;
    std::vector<uint16_t> codes;
    std::string plain;  // what each code types, in order
    std::string shifted;
  };
  const std::vector<uint16_t> letters = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17};
  const std::vector<uint16_t> rest = {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                                      33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  auto codes = [&](std::vector<uint16_t> last) {
    auto all = letters;
    all.insert(all.end(), rest.begin(), rest.end());
    all.insert(all.end(), last.begin(), last.end());
    return all;
  };
  const std::vector<Shown> keyboards = {
      {tavrin::KeyboardLayoutKind::us, codes({50}), "asdfhgzxcvbqweryt123465=97-80]ou[iplj'k;\\,/nm.`",
       "ASDFHGZXCVBQWERYT!@#$^%+(&_*)}OU{IPLJ\"K:|<?NM>~"},
      {tavrin::KeyboardLayoutKind::jis, codes({93, 94}), "asdfhgzxcvbqweryt123465^97-80[ou@iplj:k;],/nm.¥_",
       "ASDFHGZXCVBQWERYT!\"#$&%~)'=(0{OU`IPLJ*K+}<?NM>|_"},
  };
  auto clearField = [&] {
    press(0, tavrin::Modifiers::control);
    press(51);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text().empty(); }, patience)) << desktop->field->text();
  };
  for (const auto& [model, layout] :
       std::vector<std::pair<std::string, std::string>>{{"pc105", "us"}, {"jp106", "jp"}, {"pc105", "de"}}) {
    ASSERT_EQ(setKeyboard(model, layout), 0);
    for (const auto& shown : keyboards) {
      const std::string marker = layout + (shown.kind == tavrin::KeyboardLayoutKind::jis ? " jis:" : " us:");
      SCOPED_TRACE(marker);
      clearField();
      setLayout(shown.kind);
      // A text of its own first, so that each copy below differs.
      type(marker);
      for (uint16_t code : shown.codes) press(code);
      for (uint16_t code : shown.codes) press(code, tavrin::Modifiers::shift);
      const std::string expected = marker + shown.plain + shown.shifted;
      ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == expected; }, patience)) << desktop->field->text();
      press(0, tavrin::Modifiers::control);
      ASSERT_TRUE(waitUntil([&] { return desktop->field->selection() == expected; }, patience))
          << desktop->field->selection();
      press(8, tavrin::Modifiers::control);
      ASSERT_TRUE(waitUntil([&] { return desktop->field->clipboard() == expected; }, patience))
          << desktop->field->clipboard();
    }
  }
  clearField();
  ASSERT_EQ(setKeyboard("pc105", "us"), 0);
}

// A device that sends each word as a text of its own, 150 ms apart, while
// the user is in kana mode: the host's switches to direct input and back
// tell the device nothing; the user's own switch between them is told once.
TEST_F(InputMethodLive, TextsFollowingEachOtherTellTheDeviceOnlyTheUsersSwitch) {
  useJapanese(true);
  tavrin::test::InputModeDevice device(sources);
  const auto before = desktop->field->text();
  std::string all;
  auto sendTexts = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      // The device's own pace, not a wait for the host; what it is told
      // meanwhile is taken in as it comes, as a device's session does.
      if (i > from) waitUntil([&] { return device.take(), false; }, 0.15);
      const std::string text = "word" + std::to_string(i) + " ";
      all += text;
      type(text);
    }
    ASSERT_TRUE(waitUntil(
        [&] {
          device.take();
          return desktop->field->text() == before + all;
        },
        patience))
        << desktop->field->text();
  };
  sendTexts(0, 10);
  // The user's switch, as soon as the method is theirs again, then more
  // texts (now typed as they come) and a switch back that ends the count.
  ASSERT_TRUE(waitUntil([&] { return engineNow() == japanese; }, patience));
  toggleMode();
  sendTexts(10, 15);
  toggleMode();
  ASSERT_TRUE(waitUntil(
      [&] {
        device.take();
        return !device.said.empty() && device.said.back() == device.on;
      },
      patience))
      << ::testing::PrintToString(device.said) << ", the engine now " << engineNow();
  EXPECT_EQ(device.said, (Texts{device.off, device.on}));
}

// The user picks another engine while a text is being typed: the host's
// return from direct input leaves it, and the device hears of it once.
// (Letters that the German layout keeps where the US one does.)
TEST_F(InputMethodLive, AnEngineTheUserPicksWhileATextIsTypedStands) {
  constexpr const char* german = "xkb:de::deu";
  useJapanese(true);
  tavrin::test::InputModeDevice device(sources);
  std::string letters;
  for (int i = 0; i < 6; ++i) letters += "abcdefghijklmnopqrstuvwx";
  const auto before = desktop->field->text();
  type(letters);
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text().size() >= before.size() + 10; }, patience));
  tavrin::test::runWithEnvironment({"ibus", "engine", german}, desktop->ibus->environment());
  // A text after it is typed once the first is done with.
  type(".");
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + letters + "."; }, patience))
      << desktop->field->text();
  EXPECT_TRUE(waitUntil([&] { return engineNow() == german; }, patience)) << engineNow();
  ASSERT_TRUE(device.hears(1, patience));
  EXPECT_EQ(device.said, Texts{device.off});
  EXPECT_EQ(engineNow(), german);
}

// Key messages in a burst, as a device sends them after a stall, reach a
// program in order through the method in kana mode, whether the program
// talks to it over its own protocol or over XIM: Return commits what the
// method composed before the two BackSpaces take its last two characters.
TEST_F(InputMethodLive, KeysInABurstArriveInOrderOverTheMethodsProtocolAndOverXim) {
  const std::vector<uint16_t> hello = {4, 14, 37, 37, 31, 36};
  constexpr uint16_t backSpace = 51;
  struct Case {
    const char* program;
    std::function<void()> inFront;
  };
  for (const auto& c : {Case{"Qt with IBus's module", [this] { methodFieldInFront(); }},
                        Case{"plain X client over XIM", [this] { ximFieldInFront(); }}}) {
    SCOPED_TRACE(c.program);
    c.inFront();
    useJapanese(true);
    // What the method commits for the keys, each given time of its own.
    auto before = desktop->field->text();
    for (const auto code : hello) {
      press(code);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text().size() > before.size(); }, patience));
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() != before; }, patience));
    const auto committed = desktop->field->text().substr(before.size());
    ASSERT_GE(withoutLastTwo(committed).size(), 1u) << committed;
    for (int run = 0; run < 3; ++run) {
      before = desktop->field->text();
      for (const auto code : hello) press(code);
      press(backSpace);
      press(backSpace);
      const auto expected = before + withoutLastTwo(committed);
      ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == expected; }, patience))
          << "run " << run << ": " << desktop->field->text() << " after " << before;
    }
  }
}

// The device goes while its text waits for the switch to direct input:
// nothing of it is typed, and the next device's text is typed as sent.
TEST_F(InputMethodLive, ADeviceGoneWhileItsTextWaitsForTheSwitchLeavesNothingTyped) {
  useJapanese(true);
  const auto before = desktop->field->text();
  type("never typed, the device has gone");
  injector->releaseAll();
  type("next");
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() != before; }, patience));
  ASSERT_TRUE(waitUntil([&] { return engineNow() == japanese && japaneseNow(); }, patience));
  EXPECT_EQ(desktop->field->text(), before + "next");
}

// The daemon stops answering in the middle of a session (and resumes):
// one line, text still goes out as typed, and the user's engine is the one
// in use afterwards, even though a selection was asked of it while stopped.
TEST_F(InputMethodLive, AFrozenDaemonCostsOneLineAndGivesTheUsersEngineBackWhenItResumes) {
  useJapanese(true);
  plainFieldInFront();
  tavrin::LogCapture log;
  desktop->ibus->freeze();
  struct Thaw {
    ~Thaw() { desktop->ibus->thaw(); }
  } thaw;
  const auto before = desktop->field->text();
  type("typed while frozen, ");
  type("and again");
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + "typed while frozen, and again"; }, patience))
      << desktop->field->text();
  EXPECT_EQ(log.count("input method: "), 1u);
  EXPECT_TRUE(log.contains("input method: IBus does not answer"));
  desktop->ibus->thaw();
  ASSERT_TRUE(waitUntil([&] { return engineNow() == japanese && japaneseNow(); }, patience))
      << sources->current()->identifier;
  // It stays so: what the daemon carried out after resuming is behind us.
  methodFieldInFront();
  EXPECT_EQ(engineNow(), japanese);
  EXPECT_TRUE(japaneseNow());
  EXPECT_EQ(log.count("input method: "), 1u);
}

// The engine that types keys as they come starts slowly (its program is
// held for a moment, as a cold start on a loaded machine holds it, beyond
// the bus's short time-out): the text waits for it rather than reaching
// the user's engine, IBus is still counted as answering, and the next text
// is typed as usual.
TEST_F(InputMethodLive, AnEngineSlowToStartHoldsTheTextAndCostsNoLaterTyping) {
  // Its program runs once it has been used.
  useEngine("xkb:us::eng");
  useJapanese(true);
  const pid_t direct = desktop->ibus->engineProcess("ibus-engine-simple");
  ASSERT_GT(direct, 0);
  tavrin::LogCapture log;
  ::kill(direct, SIGSTOP);
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{direct};
  const auto before = desktop->field->text();
  type("held a moment, ");
  // Nothing reaches the field while the engine is held.
  EXPECT_FALSE(waitUntil([&] { return desktop->field->text() != before; }, 1.0)) << desktop->field->text();
  ::kill(direct, SIGCONT);
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + "held a moment, "; }, patience))
      << desktop->field->text();
  type("then typed as usual");
  ASSERT_TRUE(
      waitUntil([&] { return desktop->field->text() == before + "held a moment, then typed as usual"; }, patience))
      << desktop->field->text();
  EXPECT_TRUE(waitUntil([&] { return engineNow() == japanese && japaneseNow(); }, patience))
      << sources->current()->identifier;
  EXPECT_EQ(log.count("input method: "), 0u);
}

TEST_F(InputMethodLive, AJapaneseKeyboardIsToldAsJis) {
  auto describe = [] {
    HostDescription description(
        {std::make_shared<DisplaySelection>(std::make_shared<platform::fake::DisplayServices>()),
         std::make_shared<platform::linux::KeyboardHardware>(desktop->xvfb->display()), nullptr, nullptr});
    return description.describe().keyboard;
  };
  EXPECT_EQ(describe(), tavrin::KeyboardLayoutKind::us);
  ASSERT_EQ(setKeyboard("jp106", "jp"), 0);
  EXPECT_EQ(describe(), tavrin::KeyboardLayoutKind::jis);
  ASSERT_EQ(setKeyboard("pc105", "us"), 0);
  EXPECT_EQ(describe(), tavrin::KeyboardLayoutKind::us);
}

// Last: the daemon does not come back for the tests after it.
TEST_F(InputMethodLive, ADaemonGoneLeavesTypingAsBeforeWithOneLogLine) {
  methodFieldInFront();
  useJapanese(true);
  tavrin::LogCapture log;
  auto told = std::make_shared<std::atomic<int>>(0);
  sources->watch([told] { ++*told; });
  EXPECT_GT(sources->keyRoundTrip(), 0);
  desktop->ibus->stop();
  // The method is forgotten first; the line and the word to the device
  // follow on the bus's thread, so all three are waited for.
  ASSERT_TRUE(waitUntil(
      [&] { return sources->framework().empty() && *told >= 1 && log.contains("input method: IBus went away"); },
      patience));
  EXPECT_EQ(*told, 1);
  EXPECT_FALSE(japaneseNow());
  EXPECT_EQ(log.count("input method: "), 1u);
  EXPECT_TRUE(log.contains("input method: IBus went away"));
  // Programs started under the method still hand it their keys: the pace
  // stays, and a long text typed at once into such a program's field
  // arrives whole.
  EXPECT_GT(sources->keyRoundTrip(), 0);
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += "w" + std::to_string(i) + " ";
  auto before = desktop->field->text();
  type(text);
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + text; }, patience)) << desktop->field->text();
  // Typing goes on into a field of a program started since.
  auto environment = desktop->ibus->environment();
  environment["QT_QPA_PLATFORM"] = "xcb";
  desktop->field.reset();
  desktop->field = std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(QEL_TEXT_FIELD_PEER), environment);
  ASSERT_TRUE(waitUntil([] { return desktop->field->focused(); }, patience));
  before = desktop->field->text();
  type("abc 日本");
  ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == before + "abc 日本"; }, patience))
      << desktop->field->text();
  EXPECT_EQ(log.count("input method: "), 1u);
}

}  // namespace input_method_live_test
}  // namespace qel
