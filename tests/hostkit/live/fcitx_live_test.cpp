// The host with Fcitx 5 as Debian installs it (its IBus frontend on, which
// writes IBus's address file), started before the host, on a private Xvfb
// and session bus, and another program's Qt text field that types through
// its IBus frontend.
#include <gtest/gtest.h>

#include <fstream>

#include "core/asio_queue.h"
#include "core/client_message.h"
#include "core/log.h"
#include "hostkit/input/input_injector.h"
#include "hostkit/input/input_source.h"
#include "platform/linux/input_sources.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/xtest_event_poster.h"
#include "tests/support/built_path.h"
#include "tests/support/field_peer.h"
#include "tests/support/input_mode_device.h"
#include "tests/support/live_injector.h"
#include "tests/support/openbox.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb.h"

namespace qel {
namespace fcitx_live_test {

using platform::linux::InputSources;
using tavrin::test::waitUntil;
using Texts = std::vector<std::string>;

constexpr double patience = 30;

// The user's input methods: the layout, Anthy, and a second layout.
constexpr const char* profile =
    "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=anthy\n\n"
    "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
    "[Groups/0/Items/1]\nName=anthy\nLayout=\n\n"
    "[Groups/0/Items/2]\nName=keyboard-de\nLayout=\n\n"
    "[GroupOrder]\n0=Default\n";

// The US layout and the Russian one, which Fcitx types by itself through
// its own copy of the layout while the X keyboard keeps the group's US one.
constexpr const char* russianProfile =
    "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=keyboard-ru\n\n"
    "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
    "[Groups/0/Items/1]\nName=keyboard-ru\nLayout=\n\n"
    "[GroupOrder]\n0=Default\n";

// A desktop of its own with Fcitx 5 started on it before the host, as the
// user's session starts it, with the user's input methods in `profile`.
class FcitxLive : public ::testing::Test {
 protected:
  void startDesktop(const char* profile) {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(1024, 768, &error);
    ASSERT_TRUE(xvfb) << error;
    openbox = tavrin::test::Openbox::start(xvfb->display(), 1, &error);
    ASSERT_TRUE(openbox) << error;
    bus = tavrin::test::SessionBus::start(&error);
    ASSERT_TRUE(bus) << error;
    std::filesystem::create_directories(home.root() / "config" / "fcitx5");
    std::ofstream(home.root() / "config" / "fcitx5" / "profile") << profile;
    // No IBus address in the environment: the desktop's programs find the
    // one Fcitx writes, as on a desktop.
    environment = {
        {"HOME", home.root().string()},
        {"XDG_CONFIG_HOME", (home.root() / "config").string()},
        {"XDG_DATA_HOME", (home.root() / "data").string()},
        {"XDG_CACHE_HOME", (home.root() / "cache").string()},
        {"XDG_RUNTIME_DIR", home.root().string()},
        {"PATH", "/usr/bin:/bin"},
        {"DISPLAY", xvfb->display()},
        {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
        {"LANG", "C.UTF-8"},
    };
    startFcitx();
  }
  void startFcitx() {
    fcitx.pid = tavrin::test::spawnWithEnvironment({"fcitx5"}, environment);
    ASSERT_GT(fcitx.pid, 0) << "fcitx5 could not be started (is the fcitx5 package installed?)";
    ASSERT_TRUE(waitUntil([&] { return runController("CurrentInputMethod") == 0; }, patience));
  }
  int runController(const std::string& method, const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command = {"dbus-send",     "--session",
                                        "--print-reply", "--dest=org.fcitx.Fcitx5",
                                        "/controller",   "org.fcitx.Fcitx.Controller1." + method};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return tavrin::test::runWithEnvironment(command, environment);
  }
  // Another program's field in front: a Qt one through Fcitx's IBus
  // frontend, or a plain X client's through its XIM server.
  void fieldInFront(bool xim) {
    auto fieldEnvironment = environment;
    if (xim) {
      fieldEnvironment["XMODIFIERS"] = "@im=fcitx";
    } else {
      fieldEnvironment["QT_IM_MODULE"] = "ibus";
      fieldEnvironment["QT_QPA_PLATFORM"] = "xcb";
    }
    field.reset();
    field = std::make_unique<tavrin::test::FieldPeer>(
        tavrin::test::builtPath(xim ? QEL_XIM_FIELD_PEER : QEL_TEXT_FIELD_PEER), fieldEnvironment);
    ASSERT_TRUE(waitUntil([&] { return field->focused(); }, patience)) << "the field " << field->state();
  }
  void startHost() {
    sources = InputSources::make({{environment.begin(), environment.end()}, xvfb->display(), [&] {
                                    auto names = platform::linux::XkbNames::read(xvfb->display());
                                    return names ? names->layout : std::string();
                                  }});
    ASSERT_TRUE(sources->looked(patience));
    ASSERT_EQ(sources->framework(), "Fcitx 5");
    injector = tavrin::test::liveInjector(
        input, main,
        platform::linux::XTestEventPoster::open(
            xvfb->display(), {.inputSource = [this] { return sources->current(); },
                              .keysHandled =
                                  [weak = std::weak_ptr(sources)](size_t keys, std::function<void()> then) {
                                    auto held = weak.lock();
                                    if (!held) return then();
                                    held->whenKeysHandled(keys, std::move(then));
                                  }}),
        xvfb->display(), sources);
  }
  void TearDown() override {
    // Work of the injector's may still run on the pool (the return to the
    // user's engine): it lets the injector go before the pool and the queues
    // go with the test, never on one of the pool's own threads.
    std::weak_ptr<InputInjector> left = injector;
    injector.reset();
    EXPECT_TRUE(waitUntil([&] { return left.expired(); }, patience));
    sources.reset();
    field.reset();
  }
  void press(uint16_t code) {
    injector->handle(tavrin::ClientMessage::Key{code, true, false, {}});
    injector->handle(tavrin::ClientMessage::Key{code, false, false, {}});
  }

  struct Daemon {
    pid_t pid = -1;
    ~Daemon() { tavrin::test::endChild(pid); }
  };
  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::unique_ptr<tavrin::test::Openbox> openbox;
  std::unique_ptr<tavrin::test::SessionBus> bus;
  tavrin::test::TempHome home;
  std::map<std::string, std::string> environment;
  Daemon fcitx;
  std::unique_ptr<tavrin::test::FieldPeer> field;
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<tavrin::AsioQueue> input = tavrin::AsioQueue::make(pool, "tavrin.input");
  std::shared_ptr<tavrin::AsioQueue> main = tavrin::AsioQueue::make(pool, "main");
  std::shared_ptr<InputSources> sources;
  std::shared_ptr<InputInjector> injector;
};

TEST_F(FcitxLive, TextExactIndicatorOncePerChangeAndTheDaemonFollowedThroughARestart) {
  startDesktop(profile);
  ASSERT_FALSE(HasFatalFailure());
  fieldInFront(false);
  ASSERT_FALSE(HasFatalFailure());
  tavrin::LogCapture log;
  startHost();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(log.contains("IBus"));

  tavrin::test::InputModeDevice device(sources);
  auto japaneseNow = [&] { return InputSource::isJapanese(*sources); };

  // The user switches to Anthy and back with the desktop's controls.
  ASSERT_EQ(runController("SetCurrentIM", {"string:keyboard-us"}), 0);
  ASSERT_TRUE(waitUntil([&] { return !japaneseNow(); }, patience));
  device.take(true);
  ASSERT_EQ(runController("SetCurrentIM", {"string:anthy"}), 0);
  ASSERT_TRUE(device.hears(1, patience));
  const std::string typed = "hello, こんにちは 123";
  for (int i = 0; i < 3; ++i) {
    const auto before = field->text();
    injector->handle(tavrin::ClientMessage::Text{typed});
    ASSERT_TRUE(waitUntil([&] { return field->text() == before + typed; }, patience)) << field->text();
  }
  // The host puts Anthy back after its last text; a switch before that
  // would be undone by it, so the user switches once Anthy is selected again.
  EXPECT_TRUE(waitUntil([&] { return InputSource::isJapanese(sources->current()) && japaneseNow(); }, patience));
  ASSERT_EQ(runController("SetCurrentIM", {"string:keyboard-us"}), 0);
  ASSERT_TRUE(device.hears(2, patience));
  EXPECT_EQ(device.said, (Texts{device.on, device.off}));

  // The user picks another input method while a text is being typed: it
  // stands after the text, and the device hears of it once. (Letters that
  // the German layout keeps where the US one does.)
  ASSERT_EQ(runController("SetCurrentIM", {"string:anthy"}), 0);
  ASSERT_TRUE(device.hears(3, patience));
  {
    std::string letters;
    for (int i = 0; i < 6; ++i) letters += "abcdefghijklmnopqrstuvwx";
    const auto before = field->text();
    injector->handle(tavrin::ClientMessage::Text{letters});
    ASSERT_TRUE(waitUntil([&] { return field->text().size() >= before.size() + 10; }, patience)) << field->text();
    ASSERT_EQ(runController("SetCurrentIM", {"string:keyboard-de"}), 0);
    // A text after it is typed once the first is done with.
    injector->handle(tavrin::ClientMessage::Text{"."});
    ASSERT_TRUE(waitUntil([&] { return field->text() == before + letters + "."; }, patience)) << field->text();
    EXPECT_TRUE(waitUntil([&] { return sources->current()->identifier.ends_with("keyboard-de"); }, patience))
        << sources->current()->identifier;
    ASSERT_TRUE(device.hears(4, patience));
    EXPECT_EQ(device.said, (Texts{device.on, device.off, device.on, device.off}));
    EXPECT_TRUE(sources->current()->identifier.ends_with("keyboard-de")) << sources->current()->identifier;
  }
  // Anthy is what Fcitx turns on again, as before the German layout.
  ASSERT_EQ(runController("SetCurrentIM", {"string:anthy"}), 0);
  ASSERT_EQ(runController("SetCurrentIM", {"string:keyboard-us"}), 0);

  // The device's かな and 英数 turn the input method on and off, as on a
  // Japanese keyboard; a key typed between goes through it.
  const auto before = field->text();
  press(104);
  ASSERT_TRUE(waitUntil([&] { return japaneseNow(); }, patience)) << sources->current()->identifier;
  press(0);
  press(36);
  ASSERT_TRUE(waitUntil([&] { return field->text() == before + "あ"; }, patience)) << field->text();
  press(102);
  ASSERT_TRUE(waitUntil([&] { return !japaneseNow(); }, patience)) << sources->current()->identifier;
  press(0);
  ASSERT_TRUE(waitUntil([&] { return field->text() == before + "あa"; }, patience)) << field->text();

  // Fcitx ends and starts again: one line each, followed without a restart.
  tavrin::test::endChild(std::exchange(fcitx.pid, -1));
  ASSERT_TRUE(waitUntil([&] { return log.contains("input method: Fcitx 5 went away"); }, patience));
  startFcitx();
  ASSERT_TRUE(waitUntil([&] { return sources->framework() == "Fcitx 5"; }, patience));
  EXPECT_EQ(log.count("went away"), 1u);
  EXPECT_EQ(log.count("input method: Fcitx 5 is in use"), 2u);
  EXPECT_FALSE(log.contains("IBus"));
}

// With the Russian layout in force the device's text and its keys arrive as
// sent, Latin letters and all, in a Qt field and a plain X client's alike,
// and the Russian layout is in force again after.
TEST_F(FcitxLive, UnderALayoutOfFcitxsOwnTextAndKeysArriveAsSentAndTheLayoutStays) {
  startDesktop(russianProfile);
  ASSERT_FALSE(HasFatalFailure());
  const auto russianInForce = [&] { return sources->current()->identifier == "fcitx5:keyboard-ru"; };
  for (const bool xim : {true, false}) {
    SCOPED_TRACE(xim ? "XIM" : "Qt");
    fieldInFront(xim);
    ASSERT_FALSE(HasFatalFailure());
    if (!injector) startHost();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(runController("SetCurrentIM", {"string:keyboard-ru"}), 0);
    ASSERT_TRUE(waitUntil(russianInForce, patience)) << sources->current()->identifier;
    for (const std::string text : {"hello World 1;@€ привет", "привет"}) {
      const auto before = field->text();
      injector->handle(tavrin::ClientMessage::Text{text});
      ASSERT_TRUE(waitUntil([&] { return field->text() == before + text; }, patience)) << field->text();
    }
    const auto before = field->text();
    for (const uint16_t code : {4, 14, 37, 37, 31}) press(code);  // h e l l o
    ASSERT_TRUE(waitUntil([&] { return field->text() == before + "hello"; }, patience)) << field->text();
    EXPECT_TRUE(waitUntil(russianInForce, patience)) << sources->current()->identifier;
  }
  // The host stops once the US layout is in force for a key: the Russian one
  // is asked for again on the way out, as a host started after finds.
  press(4);
  ASSERT_TRUE(waitUntil([&] { return !russianInForce(); }, patience)) << sources->current()->identifier;
  std::weak_ptr<InputInjector> left = std::exchange(injector, nullptr);
  ASSERT_TRUE(waitUntil([&] { return left.expired(); }, patience));
  sources.reset();
  startHost();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(waitUntil(russianInForce, patience)) << sources->current()->identifier;
}

}  // namespace fcitx_live_test
}  // namespace qel
