#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/clock.h"
#include "core/input_vocabulary.h"
#include "core/queue.h"
#include "core/rect.h"
#include "hostkit/api/host_queues.h"
#include "hostkit/input/click_counter.h"
#include "hostkit/input/input_inbox.h"
#include "hostkit/input/keyboard_types.h"
#include "hostkit/input/space_switcher.h"
#include "hostkit/session/input_handling.h"
#include "hostkit/session/throttled_line.h"
#include "platform/event_poster.h"
#include "platform/input_sources.h"
#include "platform/keyboard_hardware.h"

namespace tavrin {
struct ClientMessage;
}

namespace qel {

// Replays the connected device's input as synthesized input events: pointer
// moves, buttons with click counting, phased pixel scrolls, keys with their
// modifiers, typed text, and the keyboard type keys are read under.
//
// handle() and releaseAll() only put the message into a bounded, coalescing
// inbox; everything else runs on the injector's own serial queue, one
// message at a time in arrival order, and only there is its state touched.
// While a text waits for the input source to be switched on the main queue,
// later messages wait in order behind it; nothing ever blocks a queue, so the
// main queue may be busy or even wait for the server without holding input
// up longer than its own work. A release drops what still waits: nothing
// moves after the device has gone.
class InputInjector final : public InputHandling, public std::enable_shared_from_this<InputInjector> {
 public:
  static constexpr const char* queueLabel = queue_labels::input;
  // How long the point of the last posted pointer event stands for the
  // pointer position: the system's own position lags behind events just
  // posted, and fast relative moves would otherwise lose distance.
  static constexpr double postedPointAuthority = 0.2;
  // The pause after switching the input source, before typing and before
  // switching back.
  static constexpr double sourceSwitchPause = 0.06;
  // Through an input method, a key waits until the program in front has
  // read the one before (see EventPoster::keysTakenIn), looked at this
  // often, and at most this long: a program that hangs is typed into at the
  // method's pace.
  static constexpr double keyReadPoll = 0.005;
  static constexpr double keyReadPatience = 1.0;
  // Under a source that reads keys through a layout of its own, the keys
  // that type characters go out under the ASCII-capable source: selected
  // before the first of a run of them, and the user's given back once none
  // came for this long, so that a typing device does not switch sources
  // back and forth per key and the computer's own keys soon type the
  // user's layout again.
  static constexpr double keysBorrowHold = 1.0;
  // The longest wait for the input method to show that it has handled the
  // keys typed under a borrowed source before the user's is selected again
  // (see InputSources::whenKeysHandled): one that hangs costs no more.
  static constexpr double keysHandledPatience = 5.0;

  struct Services {
    tavrin::QueuePtr queue;  // the injector's own serial queue, labelled queue_labels::input
    tavrin::QueuePtr main;   // the main thread: input sources are switched there
    tavrin::ClockPtr clock;
    std::shared_ptr<platform::EventPoster> poster;
    std::shared_ptr<platform::KeyboardHardware> keyboards;
    std::shared_ptr<platform::InputSources> inputSources;
    // The global rectangle of what the device is shown (the display
    // selection's bounds); any thread.
    std::function<tavrin::Rect()> shownBounds;
    // Performs a system action with the injector's desktop switcher; called
    // on the injector's queue. Without one, system actions are ignored.
    std::function<void(tavrin::SystemAction, SpaceSwitcher& spaces)> systemAction;
    // The system's desktops the switcher moves between; may be nothing.
    std::shared_ptr<platform::Spaces> spaces;
  };

  explicit InputInjector(Services services);
  static std::shared_ptr<InputInjector> make(Services services) {
    return std::make_shared<InputInjector>(std::move(services));
  }

  // InputHandling: any thread, returns at once.
  void handle(const tavrin::ClientMessage& message) override;
  void releaseAll() override;

  // The pointer position `location` (global points) as fractions of `shown`
  // (each clamped to 0...1); none when the pointer could not be read or
  // `shown` has no area. Any thread; touches no injector state.
  static std::optional<platform::Point> normalizedCursor(std::optional<platform::Point> location,
                                                         const tavrin::Rect& shown);
  // jis when the keyboard in use is a JIS type, else us. Any thread.
  static tavrin::KeyboardLayoutKind physicalKeyboard(const std::shared_ptr<platform::KeyboardHardware>& keyboards);

 private:
  // Takes a few entries from the inbox, then lets other queue work run.
  void drain();
  void scheduleDrain();
  void process(const tavrin::ClientMessage& message);
  void releaseEverything();

  double now() const { return services_.clock->uptime(); }
  uint64_t heldFlags() const;
  bool post(const platform::InputEvent& event) { return services_.poster->post(event); }

  // Pointer, buttons and scrolls.
  platform::Point pointerLocation();
  tavrin::Rect shownBounds() const;
  platform::Point clampedToShownDisplay(platform::Point p) const;
  void postMove(platform::Point to, platform::Point from);
  void button(platform::MouseButton b, bool down, uint64_t extra, bool fresh);
  void scroll(double dx, double dy, std::optional<tavrin::ScrollPhase> phase);

  // Keys, text and keyboard type.
  void key(uint16_t code, bool down, bool isRepeat, uint64_t extra);
  void type(const std::string& text);
  // The keys that type `text`, each one posting function.
  std::deque<std::function<void()>> typedKeys(const std::string& text);
  // Posts `keys` in order, each at least the input method's round trip after
  // the key before it. True when all went out at once; else `then` is called
  // on the queue once the last has (or the rest were dropped), and the
  // caller makes the inbox wait until then.
  bool postSpaced(std::deque<std::function<void()>> keys, std::function<void()> then);
  void postNextSpaced(uint64_t epoch);
  // Drops the keys still waiting for their turn (the device has gone).
  void dropSpaced();
  double keyRoundTrip() const;
  // Whether the program in front read the keys posted so far, or was given
  // keyReadPatience to; always true without an input method.
  bool keysReadOrOverdue();
  // Calls `then` on the queue once keysReadOrOverdue().
  void whenKeysRead(std::function<void()> then);
  // Calls `then` on the queue once the input method has handled the keys
  // posted since the last ask, or keysHandledPatience has passed.
  void whenKeysHandled(std::function<void()> then);
  void finishTyping();
  // Makes later input wait, selects the ASCII-capable source on the main
  // queue when the current one cannot type ASCII, and calls `then` on the
  // queue, after the pause when it switched: with the source to restore
  // when it did, and whether the device went meanwhile. When the device
  // went before the switch, typing finishes instead.
  void withASCIISource(std::function<void(std::optional<std::string> previous, bool deviceWent)> then);
  // Selects `previous` again on the main queue once the program in front has
  // read the keys typed and the method has answered them, then finishes
  // typing.
  void switchBackAfterKeys(std::string previous);
  // Whether a key-down goes out under the borrowed ASCII-capable source.
  bool keyNeedsBorrowedSource(uint16_t code, uint64_t extra);
  // Posts a key-down under the ASCII-capable source, selecting it first
  // unless it is borrowed already.
  void pressWithBorrowedSource(std::function<void()> press);
  // Gives the user's source back once no key came for keysBorrowHold.
  void giveBackWhenQuiet(uint64_t epoch);
  void giveBackSource();
  // On the main queue: selects the ASCII-capable source when the current one
  // cannot type ASCII; the identifier to restore when it switched.
  std::optional<std::string> switchToASCIISource();
  void setLayout(std::optional<tavrin::KeyboardLayoutKind> kind);

  Services services_;
  KeyboardTypes keyboardTypes_;

  InputInbox inbox_;
  std::mutex drainMutex_;
  bool drainPosted_ = false;  // under drainMutex_
  // The inbox waits while a text's input-source switch is under way, and
  // while typing keys wait for their turn.
  bool typing_ = false;
  // Counts the device's releases (any thread): a text whose source switch
  // is under way is dropped when one comes before it is typed.
  std::atomic<uint64_t> releases_ = 0;
  // A program hands its keys to the input method and takes each in when the
  // method answers; one answered at once overtakes earlier keys still
  // waiting. Keys that type therefore go out spaced by the method's round
  // trip, in order, later input behind them.
  std::deque<std::function<void()>> spaced_;
  std::function<void()> afterSpaced_;
  // The user's source while keys go out under the ASCII-capable one, and
  // when the last of them went; a give-back makes the timer of the borrow
  // before it harmless.
  std::optional<std::string> keysBorrowedFrom_;
  double lastBorrowedKeyAt_ = 0;
  uint64_t borrowEpoch_ = 0;
  uint64_t spacedEpoch_ = 0;  // a drop makes the timer of the keys before it harmless
  // Keys posted since the input method was last asked to catch up, or
  // since the source they go out under was selected.
  size_t keysSinceHandled_ = 0;
  double nextKeyAt_ = -std::numeric_limits<double>::infinity();
  double lastKeyAt_ = -std::numeric_limits<double>::infinity();
  double droppedReportedAt_ = -std::numeric_limits<double>::infinity();
  int64_t dropped_ = 0;
  // The keyboard layout whose absence was last reported; a device changing
  // layouts by the thousand makes one line a second.
  std::optional<tavrin::KeyboardLayoutKind> missingLayout_;
  ThrottledLine layoutLine_{services_.queue, services_.clock, "keyboard type changes"};
  // Where quick desktop switches are heading.
  SpaceSwitcher spaces_{services_.spaces, services_.clock};

  // The keyboard type of key events; none: the system's own.
  std::optional<uint32_t> keyType_;
  std::set<uint16_t> heldKeys_;
  std::set<uint16_t> heldModifierKeys_;
  bool capsLock_ = false;
  std::optional<platform::MouseButton> buttonHeld_;
  std::optional<platform::Point> lastPosted_;
  double lastPostedAt_ = -std::numeric_limits<double>::infinity();
  ClickCounter clicks_;
  double scrollRemainderX_ = 0;
  double scrollRemainderY_ = 0;
};

}  // namespace qel
