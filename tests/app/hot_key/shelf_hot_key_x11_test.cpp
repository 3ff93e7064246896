// The hot key's X11 backend on a private Xvfb, pressed through XTest, and
// the keyboard layout that names keys.
#include <gtest/gtest.h>

#include "app/hot_key/shelf_hot_key.h"
#include "core/log.h"
#include "core/manual_queue.h"
#include "platform/linux/x11_global_hot_key.h"
#include "platform/linux/x11_key_layout.h"
#include "tests/support/wait.h"
#include "tests/support/xtest_key.h"
#include "tests/support/xvfb.h"

// After the rest: Xlib's macros (None, Bool) would break them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qel::app {
namespace shelf_hot_key_x11_test {

using Choice = ShelfHotKeyChoice;
using tavrin::test::pressKeyThroughXTest;

class ShelfHotKeyX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    xvfb = tavrin::test::Xvfb::start(640, 480, &error);
    ASSERT_TRUE(xvfb) << error;
    key = platform::linux::X11GlobalHotKey::open(xvfb->display());
    ASSERT_TRUE(key);
    hotKey = ShelfHotKey::make(main, key, [this] {
      EXPECT_TRUE(main->isCurrent());
      pressed.push_back(hotKey->current().title());
    });
  }
  // Runs the main queue until `count` presses arrived.
  bool pressesReach(size_t count) {
    return tavrin::test::waitUntil([&] {
      main->runDue();
      return pressed.size() >= count;
    });
  }

  std::unique_ptr<tavrin::test::Xvfb> xvfb;
  std::shared_ptr<tavrin::ManualQueue> main = tavrin::ManualQueue::make("main");
  // The test plays the main queue's thread; the presses come from the key's.
  tavrin::OnManualQueue onMain{*main};
  std::shared_ptr<platform::linux::X11GlobalHotKey> key;
  std::shared_ptr<ShelfHotKey> hotKey;
  std::vector<std::string> pressed;
};

TEST_F(ShelfHotKeyX11, TheChordFiresOnTheMainQueueWithNumLockOnAndNotAfterUnregistering) {
  ASSERT_TRUE(hotKey->registerChoice(Choice::defaultChoice()));
  // Without the modifiers, or with another one too, the key is the user's.
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "v"));
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "v", {"Control_L", "Alt_L", "Super_L"}));
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "v", {"Control_L", "Alt_L"}));
  ASSERT_TRUE(pressesReach(1));
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "Num_Lock"));
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "v", {"Control_L", "Alt_L"}));
  ASSERT_TRUE(pressesReach(2));
  hotKey->unregister();
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "v", {"Control_L", "Alt_L"}));
  ASSERT_TRUE(hotKey->registerChoice({40, Choice::option | Choice::command, "K"}));
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "k", {"Alt_L", "Super_L"}));
  ASSERT_TRUE(pressesReach(3));
  EXPECT_EQ(pressed, (std::vector<std::string>{"Ctrl+Alt+V", "Ctrl+Alt+V", "Alt+Super+K"}));
}

TEST_F(ShelfHotKeyX11, AChordAnotherClientHoldsIsTakenUntilAnotherIsRegistered) {
  Display* other = XOpenDisplay(xvfb->display().c_str());
  ASSERT_TRUE(other);
  XGrabKey(other, XKeysymToKeycode(other, XK_v), ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);
  tavrin::LogCapture log;
  EXPECT_FALSE(hotKey->registerChoice(Choice::defaultChoice()));
  EXPECT_TRUE(hotKey->taken());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"shelf hot key Ctrl+Alt+V is taken (10)"});
  // None of the lock variants was kept: the other client gets the chord.
  XCloseDisplay(other);
  EXPECT_TRUE(hotKey->registerChoice({40, Choice::option | Choice::command, "K"}));
  EXPECT_FALSE(hotKey->taken());
  ASSERT_TRUE(pressKeyThroughXTest(xvfb->display(), "k", {"Alt_L", "Super_L"}));
  ASSERT_TRUE(pressesReach(1));
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ShelfHotKeyX11, AKeyCodeWithNoKeyIsTakenAndLogged) {
  tavrin::LogCapture log;
  // The function key has no X key symbol of its own.
  EXPECT_FALSE(hotKey->registerChoice({63, Choice::control, "?"}));
  EXPECT_TRUE(hotKey->taken());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"shelf hot key Ctrl+? is taken (-1)"});
  EXPECT_FALSE(hotKey->registerChoice({4294967295u, Choice::control, "?"}));
}

TEST_F(ShelfHotKeyX11, TheLayoutNamesKeysAsTheUSKeyboardOfXvfb) {
  auto layout = platform::linux::X11KeyLayout::open(xvfb->display());
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->baseCharacter(0), "a");
  EXPECT_EQ(Choice::nameOfKey({0, 0, ""}, layout.get()), "A");
  EXPECT_EQ(Choice::nameOfKey({41, 0, ""}, layout.get()), ";");
  EXPECT_EQ(Choice::nameOfKey({49, 0, " "}, layout.get()), "Space");
  Display* probe = XOpenDisplay(xvfb->display().c_str());
  ASSERT_TRUE(probe);
  const auto nativeA = XKeysymToKeycode(probe, XK_a);
  XCloseDisplay(probe);
  EXPECT_EQ(layout->keyCodeOf(nativeA), 0);
  EXPECT_EQ(layout->keyCodeOf(3), std::nullopt);
}

}  // namespace shelf_hot_key_x11_test
}  // namespace qel::app
