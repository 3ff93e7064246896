// The device's keys and text on a desktop with no input method running:
// layouts kept as the groups of one keyboard map with any one in force, and
// a layout without Latin letters, typed into another program's Qt field, a
// GTK entry and a plain Xlib field that looks keys up with XLookupString.
// One desktop (Xvfb with openbox) for the whole suite; each test brings the
// field it types into to the front.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "hostkit/input/input_injector.h"
#include "platform/fake/input_sources.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/openbox.h"
#include "tests/support/wait.h"
#include "tests/support/xkb_groups.h"
#include "tests/support/xkb_map_notices.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace qel {
namespace key_layouts_live_test {

using tavrin::test::waitUntil;

constexpr double patience = 20;

// The plain Xlib field answers pings, or takes none.
enum class Program { qt, gtk, xlib, xlibWithoutPings };

struct Desktop {
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::FieldPeer> field;
  std::string error;
};

// The keys of the keyboards a device shows that show a character, and what
// each types plain and with shift.
struct Shown {
  tavrin::KeyboardLayoutKind kind;
  std::vector<uint16_t> codes;
  std::string plain;
  std::string shifted;
};

std::vector<uint16_t> codesWith(std::vector<uint16_t> last) {
  std::vector<uint16_t> all = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
                               33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
  all.insert(all.end(), last.begin(), last.end());
  return all;
}

const Shown ansi = {tavrin::KeyboardLayoutKind::us, codesWith({50}), "asdfhgzxcvbqweryt123465=97-80]ou[iplj'k;\\,/nm.`",
                    "ASDFHGZXCVBQWERYT!@#$^%+(&_*)}OU{IPLJ\"K:|<?NM>~"};
const Shown jis = {tavrin::KeyboardLayoutKind::jis, codesWith({93, 94}),
                   "asdfhgzxcvbqweryt123465^97-80[ou@iplj:k;],/nm.¥_",
                   "ASDFHGZXCVBQWERYT!\"#$&%~)'=(0{OU`IPLJ*K+}<?NM>|_"};

std::string printableAscii() {
  std::string all;
  for (char c = 0x20; c < 0x7f; ++c) all += c;
  return all;
}

class KeyLayoutsLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop = new Desktop;
    auto& d = *desktop;
    d.xvfb = tavrin::test::Xvfb::start(1024, 768, &d.error);
    if (!d.xvfb) return;
    d.openbox = tavrin::test::Openbox::start(d.xvfb->display(), 1, &d.error);
  }
  static void TearDownTestSuite() {
    delete desktop;
    desktop = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(desktop->openbox) << desktop->error;
    poster = platform::linux::XTestEventPoster::open(desktop->xvfb->display());
    ASSERT_TRUE(poster);
    injector =
        InputInjector::make({.queue = input,
                             .main = main,
                             .clock = std::make_shared<tavrin::SystemClock>(),
                             .poster = poster,
                             .keyboards = std::make_shared<platform::linux::KeyboardHardware>(desktop->xvfb->display()),
                             .inputSources = std::make_shared<platform::fake::InputSources>(),
                             .shownBounds =
                                 [] {
                                   return tavrin::Rect{0, 0, 1024, 768};
                                 },
                             .systemAction = {},
                             .spaces = nullptr});
  }
  void TearDown() override {
    injector.reset();
    poster.reset();
    desktop->field.reset();
  }

  // The program's field in front, taking keys as they come (no input
  // method).
  void inFront(Program program) {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string pair = *entry;
      const auto equals = pair.find('=');
      if (equals != std::string::npos) environment[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    environment["DISPLAY"] = desktop->xvfb->display();
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["GDK_BACKEND"] = "x11";
    environment["GTK_IM_MODULE"] = "gtk-im-context-simple";
    environment["NO_AT_BRIDGE"] = "1";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/tavrin-tests-have-no-session-bus";
    environment.erase("QT_IM_MODULE");
    environment.erase("XMODIFIERS");
    if (program == Program::xlibWithoutPings) environment["XLIB_FIELD_PINGS"] = "0";
    desktop->field.reset();
    // The window manager grabs its keys anew on every keymap change the
    // tests before made: on a loaded machine it may be far behind, and the
    // field is focused only once it takes the field's window in.
    const auto root = tavrin::test::XRoot::open(desktop->xvfb->display());
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(root && root->windowManagerCaughtUp(120)) << "the window manager did not catch up";
    if (const double behind = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        behind > 1)
      std::cerr << "the window manager caught up after " << behind << " s\n";
    const char* built = program == Program::qt    ? QEL_TEXT_FIELD_PEER
                        : program == Program::gtk ? QEL_GTK_FIELD_PEER
                                                  : QEL_XLIB_FIELD_PEER;
    desktop->field = std::make_unique<tavrin::test::FieldPeer>(tavrin::test::builtPath(built), environment);
    ASSERT_TRUE(waitUntil([] { return desktop->field->focused(); }, patience))
        << "the field in front; its window " << (desktop->field->window() ? "shown" : "not shown");
  }
  // The desktop's layouts as its keyboard settings set them, with `group`
  // the one in force, as the panel's switch leaves it.
  static void useLayouts(const std::string& layouts, unsigned group) {
    ASSERT_TRUE(tavrin::test::useLayouts(desktop->xvfb->display(), layouts, group));
  }
  static std::optional<unsigned> groupNow() { return tavrin::test::lockedGroup(desktop->xvfb->display()); }
  void type(const std::string& text) { injector->handle(tavrin::ClientMessage::Text{text}); }
  void press(uint16_t code, tavrin::Modifiers modifiers = {}) {
    injector->handle(tavrin::ClientMessage::Key{code, true, false, modifiers});
    injector->handle(tavrin::ClientMessage::Key{code, false, false, modifiers});
  }
  void setLayout(tavrin::KeyboardLayoutKind kind) { injector->handle(tavrin::ClientMessage::SetLayout{kind}); }
  // Select all, and take it away.
  void clearField() {
    press(0, tavrin::Modifiers::control);
    press(51);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text().empty(); }, patience)) << desktop->field->text();
  }
  static std::string nameOf(Program program) {
    switch (program) {
      case Program::qt:
        return "Qt";
      case Program::gtk:
        return "GTK";
      case Program::xlib:
        return "Xlib";
      case Program::xlibWithoutPings:
        return "Xlib without pings";
    }
    return {};
  }

  static inline Desktop* desktop = nullptr;
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> input = tavrin::AsioQueue::make(pool, "tavrin.input");
  std::shared_ptr<tavrin::AsioQueue> main = tavrin::AsioQueue::make(pool, "main");
  std::shared_ptr<platform::linux::XTestEventPoster> poster;
  std::shared_ptr<InputInjector> injector;
};

// Two layouts with the second or the first in force: every key of an ANSI
// and a JIS device keyboard, plain and shifted, and a text of all printable
// ASCII arrive as the device shows and sent them, and the group in force
// afterwards is the one the user locked.
TEST_F(KeyLayoutsLive, KeysAndTextArriveExactInTheGroupInForce) {
  struct Case {
    const char* layouts;
    unsigned group;
  };
  const std::string ascii = printableAscii();
  for (const auto program : {Program::qt, Program::gtk}) {
    inFront(program);
    for (const auto& c : {Case{"us,ru", 1}, Case{"us,de", 1}, Case{"ru,us", 0}}) {
      useLayouts(c.layouts, c.group);
      for (const Shown* shown : {&ansi, &jis}) {
        SCOPED_TRACE(nameOf(program) + " " + c.layouts + (shown == &jis ? " JIS" : " ANSI"));
        clearField();
        setLayout(shown->kind);
        for (uint16_t code : shown->codes) press(code);
        for (uint16_t code : shown->codes) press(code, tavrin::Modifiers::shift);
        type(ascii);
        const std::string expected = shown->plain + shown->shifted + ascii;
        ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == expected; }, patience)) << desktop->field->text();
        EXPECT_EQ(groupNow(), c.group);
      }
    }
  }
}

// A layout without Latin letters: the pangram as key messages with no gap,
// then all 94 printable keys at once, as a device's keys arrive after the
// network stalled.
TEST_F(KeyLayoutsLive, KeysInABurstArriveExactOnALayoutWithoutLatinLetters) {
  useLayouts("ru", 0);
  const std::string pangram = "the quick brown fox jumps over the lazy dog";
  for (const auto program : {Program::qt, Program::gtk}) {
    SCOPED_TRACE(nameOf(program));
    inFront(program);
    setLayout(tavrin::KeyboardLayoutKind::us);
    for (char c : pangram) {
      if (c == ' ') {
        press(49);
        continue;
      }
      press(ansi.codes[ansi.plain.find(c)]);
    }
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == pangram; }, patience)) << desktop->field->text();
    for (uint16_t code : ansi.codes) press(code);
    for (uint16_t code : ansi.codes) press(code, tavrin::Modifiers::shift);
    const std::string expected = pangram + ansi.plain + ansi.shifted;
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == expected; }, patience)) << desktop->field->text();
  }
}

// Russian in force of US and Russian: Ctrl+A, Ctrl+C and Ctrl+V select,
// copy and paste, as they do from the computer's own keyboard; the Qt field
// takes Ctrl+Z back as well.
TEST_F(KeyLayoutsLive, ShortcutsActWithANonLatinGroupInForce) {
  useLayouts("us,ru", 1);
  for (const auto program : {Program::qt, Program::gtk}) {
    SCOPED_TRACE(nameOf(program));
    inFront(program);
    setLayout(tavrin::KeyboardLayoutKind::us);
    const std::string text = "copy me, " + nameOf(program);
    type(text);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == text; }, patience)) << desktop->field->text();
    press(0, tavrin::Modifiers::control);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->selection() == text; }, patience))
        << desktop->field->selection();
    press(8, tavrin::Modifiers::control);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->clipboard() == text; }, patience))
        << desktop->field->clipboard();
    press(124);  // right arrow: the end, nothing selected
    press(9, tavrin::Modifiers::control);
    ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == text + text; }, patience)) << desktop->field->text();
    if (program == Program::qt) {
      press(6, tavrin::Modifiers::control);
      ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == text; }, patience)) << desktop->field->text();
    }
    EXPECT_EQ(groupNow(), 1u);
  }
}

// A text in the script of the layout in force types on that layout's own
// keys: the keyboard map every program on the desktop holds is not changed
// once while it is typed (each change makes each of them read it again).
TEST_F(KeyLayoutsLive, TextInTheScriptOfTheGroupInForceLeavesTheMapAsItIs) {
  struct Case {
    const char* layouts;
    unsigned group;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"us,ru", 1, "Съешь же ещё этих мягких французских булок, да выпей чаю. ЭХ!"},
      {"gr", 0, "Ξεσκεπαζω την ψυχοφθορα βδελυγμια, ΣΟΦΟΣ λογος."},
      {"us,il", 1, "דג סקרן שט בים מאוכזב ולפתע מצא חברה, ךםןףץ"},
      {"de", 0, "€ @ { } [ ] \\ | ~ µ ² ³ ß ä Ö"},
  };
  auto notices = tavrin::test::XkbMapNotices::open(desktop->xvfb->display());
  ASSERT_TRUE(notices);
  for (const auto program : {Program::qt, Program::gtk, Program::xlib}) {
    inFront(program);
    setLayout(tavrin::KeyboardLayoutKind::us);
    for (const auto& c : cases) {
      SCOPED_TRACE(nameOf(program) + " " + c.layouts);
      useLayouts(c.layouts, c.group);
      clearField();
      const int before = notices->count();
      type(c.text);
      ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == c.text; }, patience)) << desktop->field->text();
      EXPECT_EQ(notices->count(), before) << "changes of the keyboard map while the text was typed";
      EXPECT_EQ(groupNow(), c.group);
    }
  }
}

// The text cases below each get a desktop of their own: every code lent
// makes each program on the desktop read its map again, and the window
// manager, which grabs its keys anew each time, falls a minute behind on
// the many a long text on spare codes makes; a window started after it
// would wait for it.
class SpareKeyCodesLive : public KeyLayoutsLive {
 protected:
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}
  void SetUp() override {
    KeyLayoutsLive::SetUpTestSuite();
    KeyLayoutsLive::SetUp();
  }
  void TearDown() override {
    KeyLayoutsLive::TearDown();
    KeyLayoutsLive::TearDownTestSuite();
  }

  // A text that needs more spare key codes than the map has (letters no
  // group of a US map types: Latin ones with marks, Cyrillic and kana)
  // arrives exact, five times over: every spare is lent again several times
  // while it is typed.
  void typeMoreThanTheSparesHold(Program program) {
    useLayouts("us", 0);
    const std::string latin = "Zażółć gęślą jaźń, příliš žluťoučký kůň úpěl ďábelské ódy; Ærø Œuvre ŁĄĘ ŠČŘŽ";
    const std::string cyrillic = "Съешь же ещё этих мягких французских булок да выпей чаю. ЖЁЛТЫЙ ЦИФЕРБЛАТ ЩУКИ ЪЭЮЯ";
    const std::string kana = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらり";
    // A second round of the same letters: codes lent long ago come round.
    const std::string text = latin + " " + cyrillic + " " + kana + " " + cyrillic + " " + latin;
    inFront(program);
    setLayout(tavrin::KeyboardLayoutKind::us);
    for (int round = 1; round <= 5; ++round) {
      SCOPED_TRACE(nameOf(program) + " round " + std::to_string(round));
      clearField();
      type(text);
      ASSERT_TRUE(waitUntil([&] { return desktop->field->text() == text; }, patience)) << desktop->field->text();
    }
  }
};

TEST_F(SpareKeyCodesLive, TextNeedingMoreThanThereAreArrivesExactInAPlainXlibFieldThatAnswersPings) {
  typeMoreThanTheSparesHold(Program::xlib);
}

TEST_F(SpareKeyCodesLive, TextNeedingMoreThanThereAreArrivesExactInAPlainXlibFieldThatTakesNoPings) {
  typeMoreThanTheSparesHold(Program::xlibWithoutPings);
}

}  // namespace key_layouts_live_test
}  // namespace qel
