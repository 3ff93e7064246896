#include "platform/linux/xtest_event_poster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/mac_key_symbols.h"
#include "platform/linux/method_mode_keys.h"
#include "platform/linux/x11_errors.h"
#include "platform/linux/x11_focus_ping.h"
#include "platform/linux/x11_key_planner.h"
#include "platform/linux/x11_key_repeat.h"
#include "platform/linux/x11_spare_key_codes.h"

namespace platform::linux {

namespace {

unsigned xButton(MouseButton button) {
  switch (button) {
    case MouseButton::right:
      return 3;
    case MouseButton::centre:
      return 2;
    default:
      return 1;
  }
}

std::u32string codePoints(const std::u16string& units) {
  std::u32string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      c = 0xfffd;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

struct XTestEventPoster::Impl {
  Impl(Display* display, Options options, bool hasXkb, int xkbEventBase)
      : display(display),
        options(std::move(options)),
        hasXkb(hasXkb),
        xkbEventBase(xkbEventBase),
        rulesNames(XInternAtom(display, "_XKB_RULES_NAMES", False)),
        focusPing(display, PropertyChangeMask),
        spares(display, focusPing, this->options.clock,
               {.pump = [this] { pump(); },
                .held = [this](KeyCode code) { return heldCode(code); },
                .handled = this->options.keysHandled
                               ? std::function<void(size_t)>([this](size_t events) { awaitKeysHandled(events); })
                               : nullptr}),
        planner(display, hasXkb, spares),
        repeat(display, hasXkb, {{}, this->options.repeatRecord, this->options.guard}),
        modeKeys({.inputSource = this->options.inputSource,
                  .modeChangesShown = this->options.modeChangesShown,
                  .clock = this->options.clock,
                  .patience = modeShownPatience}) {}

  std::mutex mutex;
  Display* display;
  Options options;
  bool hasXkb;
  int xkbEventBase;

  // What the server told this connection, kept current from the events it
  // sends (mapping and lock-state changes), so that posting a key needs no
  // round trip: the keyboard map is read again only after it changed.
  bool keymapStale = true;
  bool lockOn = false;
  // The kind of this display's keyboard (a Japanese one or not), which the
  // device's keys stand for when it names none: read again only once the
  // keyboard's names changed (the root window's _XKB_RULES_NAMES, which
  // setxkbmap and the desktop write after the map), not at each key.
  Atom rulesNames;
  bool kindStale = true;
  ShownKeyboard ownKeyboard = ShownKeyboard::ansi;

  // The poster's parts, each one job, all on this connection: the ping of
  // the program in front, the spare codes lent to symbols the map lacks, the
  // planning of keys in the map and group in force, the server's repeat of
  // held keys, and the input method's mode keys.
  X11FocusPing focusPing;
  X11SpareKeyCodes spares;
  X11KeyPlanner planner;
  X11KeyRepeat repeat;
  MethodModeKeyPresses modeKeys;
  using Use = X11KeyPlanner::Use;
  // A key the device holds: the X key that went out for it and the modifiers
  // it went out with, which its repeats take again.
  using Held = X11KeyPlanner::Key;

  std::set<KeyCode> modifiersDown;     // modifier keys this poster holds
  std::set<KeyCode> lastingModifiers;  // those held by flags-changed events
  std::map<uint16_t, Held> keysDown;   // virtual key code -> what went out
  // 英数 and かな keys held whose press went out as the method's own keys.
  std::set<uint16_t> modeKeysDown;
  std::set<unsigned> buttonsDown;

  double wheelRemainderX = 0;
  double wheelRemainderY = 0;

  // Keys went out since the last ping: the next question about them pings.
  bool keysSincePing = false;

  ~Impl() {
    for (auto& [mac, held] : keysDown) fakeKey(held.code, false);
    for (auto code : modifiersDown) fakeKey(code, false);
    for (auto button : buttonsDown) XTestFakeButtonEvent(display, button, False, CurrentTime);
    repeat.giveBack();
    spares.giveBack(false);
    XSync(display, False);
    XCloseDisplay(display);
  }

  // Takes in the events that have arrived, without waiting for any.
  void pump() {
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        const auto& change = event.xmapping;
        if (!(change.request == MappingKeyboard && change.count == 1 && spares.lends(KeyCode(change.first_keycode))))
          keymapStale = true;
      } else if (hasXkb && event.type == xkbEventBase) {
        auto* xkb = reinterpret_cast<XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbStateNotify) {
          lockOn = xkb->state.locked_mods & LockMask;
          planner.followGroup(xkb->state.base_group, xkb->state.locked_group);
        }
        // A keyboard or layout chosen since (setxkbmap, the desktop's
        // settings, an input method's engine): the server tells an XKB client
        // only this way, never with the core notice.
        if (xkb->any.xkb_type == XkbNewKeyboardNotify) {
          keymapStale = kindStale = true;
          repeat.keyboardReplaced();
        }
        if (xkb->any.xkb_type == XkbMapNotify && !spares.ownChange(xkb->map)) keymapStale = true;
      } else if (event.type == ClientMessage) {
        focusPing.take(event.xclient);
      } else if (event.type == PropertyNotify) {
        if (event.xproperty.atom == rulesNames) kindStale = true;
      } else if (event.type == DestroyNotify) {
        focusPing.gone(event.xdestroywindow.window);
      }
    }
  }

  // Pinged only when asked, so that nobody listens on the root window for an
  // answer that no one waits for.
  bool keysTakenIn() {
    if (std::exchange(keysSincePing, false)) focusPing.send();
    if (!focusPing.awaiting()) return true;
    pump();
    return !focusPing.awaiting();
  }

  void keysOverdue() { focusPing.giveUp(); }

  void refreshKeymap() {
    pump();
    if (keymapStale) {
      keymapStale = false;
      planner.readMap();
    }
    repeat.settle();
  }

  std::optional<X11KeyPlanner::Plan> plan(KeySym sym, Use use) { return planner.plan(sym, use); }

  // Every key event goes out here: the spares wait for the program in front
  // to read what went out before they change the map.
  void fakeKey(KeyCode code, bool down) {
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    spares.posted();
  }

  // Waits for the input method's answer that it has handled the key events
  // that went out, four to a key at most (a modifier's press, the key's
  // press and release, and the modifier's release).
  void awaitKeysHandled(size_t events) {
    struct Answer {
      std::mutex mutex;
      std::condition_variable given;
      bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    options.keysHandled((events + 3) / 4, [answer] {
      std::lock_guard lock(answer->mutex);
      answer->done = true;
      answer->given.notify_all();
    });
    std::unique_lock lock(answer->mutex);
    answer->given.wait_for(lock, std::chrono::duration<double>(keysHandledPatience), [&] { return answer->done; });
  }

  bool heldCode(KeyCode code) const {
    return std::any_of(keysDown.begin(), keysDown.end(), [&](auto& entry) { return entry.second.code == code; });
  }

  void holdModifiers(const std::set<KeyCode>& wanted) {
    for (auto code : modifiersDown) {
      if (!wanted.count(code)) fakeKey(code, false);
    }
    for (auto code : wanted) {
      if (!modifiersDown.count(code)) fakeKey(code, true);
    }
    modifiersDown = wanted;
  }

  bool capsLockOn() {
    if (hasXkb) {
      pump();
      return lockOn;
    }
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask & LockMask;
  }

  void toggleCapsLock() {
    auto stroke = planner.anyGroup(XK_Caps_Lock);
    if (!stroke || stroke->mods) return;
    fakeKey(stroke->code, true);
    fakeKey(stroke->code, false);
  }

  // Caps lock is realised per event, around the key it applies to, and put
  // back at once: the device's caps lock is a flag on its events, and must
  // not stay locked on this display when the device goes.
  template <class Work>
  void withCapsLock(bool on, Work work) {
    bool toggle = capsLockOn() != on;
    if (toggle) toggleCapsLock();
    work();
    if (toggle) toggleCapsLock();
  }

  // Runs `work` with `latch` latched, when there is one: the press (and
  // release) it makes go out in that group, the user's group stays locked.
  template <class Work>
  void latched(std::optional<unsigned> latch, Work work) {
    const unsigned count = std::max(1u, planner.groups());
    if (latch) XkbLatchGroup(display, XkbUseCoreKbd, (*latch + count - planner.group()) % count);
    work();
    if (latch) XkbLatchGroup(display, XkbUseCoreKbd, 0);
  }

  void moveTo(Point p) { XTestFakeMotionEvent(display, -1, int(std::floor(p.x)), int(std::floor(p.y)), CurrentTime); }

  void button(const InputEvent& event, bool down) {
    moveTo(event.location);
    holdModifiers(planner.modifiersFor(event.flags));
    unsigned b = xButton(event.button);
    XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime);
    if (down) {
      buttonsDown.insert(b);
    } else {
      buttonsDown.erase(b);
    }
    holdModifiers(lastingModifiers);
  }

  void wheel(unsigned button, int clicks) {
    for (int i = 0; i < clicks; ++i) {
      XTestFakeButtonEvent(display, button, True, CurrentTime);
      XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
  }

  void scroll(const InputEvent& event) {
    bool starts = event.scrollPhase == 1 || event.scrollPhase == 32 || event.momentumPhase == 1;
    if (starts) wheelRemainderX = wheelRemainderY = 0;
    double step = options.pixelsPerWheelStep > 0 ? options.pixelsPerWheelStep : 40;
    double y = wheelRemainderY + event.wheelY;
    double x = wheelRemainderX + event.wheelX;
    double stepsY = std::trunc(y / step);
    double stepsX = std::trunc(x / step);
    wheelRemainderY = y - stepsY * step;
    wheelRemainderX = x - stepsX * step;
    holdModifiers(planner.modifiersFor(event.flags));
    wheel(stepsY > 0 ? 4 : 5, int(std::fabs(stepsY)));
    wheel(stepsX > 0 ? 6 : 7, int(std::fabs(stepsX)));
    holdModifiers(lastingModifiers);
  }

  void typeText(const std::u16string& text) {
    refreshKeymap();
    // Control characters insert nothing; line breaks and tabs come as keys.
    std::u32string characters = codePoints(text);
    std::erase_if(characters, [](char32_t c) { return c < 0x20 || c == 0x7f; });
    withCapsLock(false, [&] {
      size_t lentUpTo = 0;
      for (size_t i = 0; i < characters.size(); ++i) {
        // A group or layout the user switches to meanwhile holds from the
        // next character on.
        refreshKeymap();
        if (i >= lentUpTo) lentUpTo = planner.lendAhead(characters, i);
        auto p = plan(keysymForCodePoint(characters[i]), Use::character);
        if (!p) continue;
        holdModifiers(planner.levelModifiers(p->mods));
        latched(p->latch, [&] {
          fakeKey(p->code, true);
          fakeKey(p->code, false);
        });
      }
      holdModifiers(lastingModifiers);
    });
  }

  // The keyboard the device shows for an event: as its keyboard type says,
  // or, with none, the kind of this display's keyboard now.
  ShownKeyboard shownKeyboard(const InputEvent& event) {
    if (event.keyboardType) {
      return *event.keyboardType == KeyboardHardware::jisType ? ShownKeyboard::jis : ShownKeyboard::ansi;
    }
    pump();
    if (std::exchange(kindStale, false)) {
      auto names = XkbNames::read(display);
      ownKeyboard = names && names->japanese() ? ShownKeyboard::jis : ShownKeyboard::ansi;
    }
    return ownKeyboard;
  }

  bool keyDown(const InputEvent& event) {
    refreshKeymap();
    if (!keysDown.count(event.keyCode)) {
      if (auto keys = modeKeys.keysFor(event.keyCode)) {
        holdModifiers({});
        for (uint32_t sym : *keys) {
          auto p = plan(sym, Use::key);
          if (!p) continue;
          fakeKey(p->code, true);
          fakeKey(p->code, false);
        }
        holdModifiers(lastingModifiers);
        modeKeysDown.insert(event.keyCode);
        return true;
      }
    }
    std::optional<Held> held;
    if (auto it = keysDown.find(event.keyCode); it != keysDown.end()) held = it->second;
    auto key = held ? held : planner.keyFor(event, shownKeyboard(event));
    if (!key) return false;
    holdModifiers(key->modifiers);
    if (!held) repeat.pressed(key->code);
    // The server drops a second press of a key that is down; a repeat goes
    // out as release and press, which is how X clients see a repeating key.
    withCapsLock(event.flags & flag::alphaShift, [&] {
      if (held) fakeKey(key->code, false);
      latched(key->latch, [&] { fakeKey(key->code, true); });
    });
    keysDown[event.keyCode] = *key;
    holdModifiers(lastingModifiers);
    return true;
  }

  bool keyUp(const InputEvent& event) {
    if (modeKeysDown.erase(event.keyCode)) return true;
    auto it = keysDown.find(event.keyCode);
    if (it == keysDown.end()) {
      // An up without its down: release the key the code stands for, so that
      // nothing stays held after a lost event.
      auto sym = keysymForMacKeyCode(event.keyCode);
      if (!sym) return false;
      refreshKeymap();
      auto stroke = planner.anyGroup(*sym);
      if (!stroke) return false;
      fakeKey(stroke->code, false);
      return true;
    }
    KeyCode code = it->second.code;
    fakeKey(code, false);
    keysDown.erase(it);
    return true;
  }

  void flagsChanged(const InputEvent& event) {
    refreshKeymap();
    lastingModifiers = planner.modifiersFor(event.flags);
    holdModifiers(lastingModifiers);
  }

  bool post(const InputEvent& event) {
    bool made = true;
    switch (event.kind) {
      case EventKind::mouseMoved:
      case EventKind::leftMouseDragged:
      case EventKind::rightMouseDragged:
      case EventKind::otherMouseDragged:
        moveTo(event.location);
        break;
      case EventKind::leftMouseDown:
      case EventKind::rightMouseDown:
        button(event, true);
        break;
      case EventKind::leftMouseUp:
      case EventKind::rightMouseUp:
        button(event, false);
        break;
      case EventKind::scrollWheel:
        scroll(event);
        break;
      case EventKind::keyDown:
        if (!event.text.empty()) {
          typeText(event.text);
        } else {
          made = keyDown(event);
        }
        break;
      case EventKind::keyUp:
        // Typed text went out whole with its key-down.
        if (event.text.empty()) made = keyUp(event);
        break;
      case EventKind::flagsChanged:
        flagsChanged(event);
        break;
    }
    if (made && (event.kind == EventKind::keyDown || event.kind == EventKind::keyUp)) keysSincePing = true;
    XFlush(display);
    return made;
  }
};

XTestEventPoster::XTestEventPoster(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

XTestEventPoster::~XTestEventPoster() = default;

std::shared_ptr<XTestEventPoster> XTestEventPoster::open(const std::string& displayName, Options options) {
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!display) return nullptr;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
    tavrin::Log::info("input: the X display has no XTest extension; input cannot be posted");
    XCloseDisplay(display);
    return nullptr;
  }
  noteXErrors();
  if (!options.clock) options.clock = std::make_shared<tavrin::SystemClock>();
  int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, opcode = 0, xkbEvent = 0, xkbError = 0;
  const bool hasXkb = XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor);
  auto impl = std::make_unique<Impl>(display, std::move(options), hasXkb, hasXkb ? xkbEvent : 0);
  if (hasXkb) {
    constexpr unsigned long stateChanges = XkbModifierLockMask | XkbGroupStateMask;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, stateChanges, stateChanges);
    constexpr unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mapChanges, mapChanges);
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
      impl->lockOn = state.locked_mods & LockMask;
      impl->planner.followGroup(state.base_group, state.locked_group);
    }
  }
  // A run that ended without giving the keys their repeat back, where no
  // guard did.
  if (const int keys = X11KeyRepeat::giveBackRecorded(display, impl->options.repeatRecord); keys > 0)
    tavrin::Log::info("input: gave back the repeat of " + std::to_string(keys) + " keys that a stopped run left off");
  // Posted events must not wait for a grab another client holds.
  XTestGrabControl(display, True);
  X11SpareKeyCodes::giveBackLeftOver(display);
  impl->refreshKeymap();
  return std::make_shared<XTestEventPoster>(std::move(impl));
}

bool XTestEventPoster::post(const InputEvent& event) {
  std::lock_guard lock(impl_->mutex);
  return impl_->post(event);
}

std::optional<Point> XTestEventPoster::pointerLocation() {
  std::lock_guard lock(impl_->mutex);
  Window root, child;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(impl_->display, DefaultRootWindow(impl_->display), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
    return std::nullopt;
  }
  return Point{double(rx), double(ry)};
}

double XTestEventPoster::doubleClickInterval() { return impl_->options.doubleClickInterval; }

bool XTestEventPoster::keysTakenIn() {
  std::lock_guard lock(impl_->mutex);
  return impl_->keysTakenIn();
}

void XTestEventPoster::deviceLeft() {
  std::lock_guard lock(impl_->mutex);
  impl_->pump();
  impl_->spares.giveBack(true);
  impl_->repeat.giveBack();
  XFlush(impl_->display);
}

void XTestEventPoster::keysOverdue() {
  std::lock_guard lock(impl_->mutex);
  impl_->keysOverdue();
}

}  // namespace platform::linux
