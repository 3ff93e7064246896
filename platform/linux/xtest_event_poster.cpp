#include "platform/linux/xtest_event_poster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/linux/input_method_state.h"
#include "platform/linux/keyboard_hardware.h"
#include "platform/linux/mac_key_symbols.h"
#include "platform/linux/method_mode_keys.h"
#include "platform/linux/x11_errors.h"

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
  std::mutex mutex;
  Display* display = nullptr;
  Options options;
  bool hasXkb = false;
  int xkbEventBase = 0;

  // What the server told this connection, kept current from the events it
  // sends (mapping and lock-state changes), so that posting a key needs no
  // round trip: the keyboard map is read again only after it changed.
  bool keymapStale = true;
  bool lockOn = false;
  // The user's per-key autorepeat setting, read once.
  XKeyboardState userRepeat{};

  int minCode = 0;
  int maxCode = 0;
  int perCode = 0;
  std::vector<KeySym> keymap;

  // Key codes that had no symbols when the poster opened; lent to symbols the
  // map lacks, in turn, so that a client still reading an earlier event finds
  // its symbol in place for as long as possible.
  std::vector<KeyCode> spares;
  std::map<KeyCode, KeySym> lent;
  size_t nextSpare = 0;

  std::set<KeyCode> modifiersDown;     // modifier keys this poster holds
  std::set<KeyCode> lastingModifiers;  // those held by flags-changed events
  // A key the device holds: the X key that went out for it and the modifiers
  // it went out with, which its repeats take again.
  struct Held {
    KeyCode code;
    std::set<KeyCode> modifiers;
  };
  std::map<uint16_t, Held> keysDown;  // virtual key code -> what went out
  // 英数 and かな keys held whose press went out as the method's own keys.
  std::set<uint16_t> modeKeysDown;
  // The mode toggles this poster sent that the method may not have shown
  // yet: the source they lead to, the method's count of changes shown when
  // the first went out, how many went out, and until when they stand.
  struct ModeToggled {
    std::string source;
    uint64_t shownBefore = 0;
    uint64_t toggles = 0;
    double until = 0;
  };
  std::optional<ModeToggled> modeToggled;
  std::set<unsigned> buttonsDown;
  // Keys whose server-side autorepeat is off while this poster holds them:
  // the device sends its own repeats, and the server's would double them.
  std::set<KeyCode> repeatOff;

  double wheelRemainderX = 0;
  double wheelRemainderY = 0;

  // Pings to the program with the focus, which it answers to the root
  // window once it has read the events before them.
  Atom wmProtocols = None;
  Atom netWmPing = None;
  long pingSerial = 0;
  struct Ping {
    Window window;
    long serial;
  };
  std::optional<Ping> awaited;
  // Keys went out since the last ping: the next question about them pings.
  bool keysSincePing = false;
  // The focus the ping window was found for, and that window (None: the
  // focus has none that takes pings).
  Window pingFocus = None;
  Window pingWindow = None;
  // Windows given up on: not pinged again until the focus moves.
  std::set<Window> overdue;

  ~Impl() {
    if (!display) return;
    for (auto& [mac, held] : keysDown) XTestFakeKeyEvent(display, held.code, False, CurrentTime);
    for (auto code : modifiersDown) XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto button : buttonsDown) XTestFakeButtonEvent(display, button, False, CurrentTime);
    while (!repeatOff.empty()) restoreRepeat(*repeatOff.begin());
    if (!lent.empty()) {
      XSync(display, False);
      std::vector<KeySym> empty(perCode, NoSymbol);
      for (auto& [code, sym] : lent) XChangeKeyboardMapping(display, code, perCode, empty.data(), 1);
    }
    XSync(display, False);
    XCloseDisplay(display);
  }

  KeySym symAt(int code, int column) const {
    if (code < minCode || code > maxCode || column >= perCode) return NoSymbol;
    return keymap[size_t(code - minCode) * perCode + column];
  }

  // Takes in the events that have arrived, without waiting for any.
  void pump() {
    while (XEventsQueued(display, QueuedAfterReading) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MappingNotify) {
        keymapStale = true;
      } else if (hasXkb && event.type == xkbEventBase) {
        auto* xkb = reinterpret_cast<XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbStateNotify) lockOn = xkb->state.locked_mods & LockMask;
        // A keyboard or layout chosen since (setxkbmap, the desktop's
        // settings, an input method's engine): the server tells an XKB client
        // only this way, never with the core notice.
        if (xkb->any.xkb_type == XkbNewKeyboardNotify) {
          keymapStale = true;
          minCode = xkb->new_kbd.min_key_code;
          maxCode = xkb->new_kbd.max_key_code;
        }
        if (xkb->any.xkb_type == XkbMapNotify) keymapStale = true;
      } else if (event.type == ClientMessage) {
        pinged(event.xclient);
      }
    }
  }

  void pinged(const XClientMessageEvent& answer) {
    if (!awaited || answer.message_type != wmProtocols || answer.format != 32 || Atom(answer.data.l[0]) != netWmPing ||
        Window(answer.data.l[2]) != awaited->window || answer.data.l[1] != awaited->serial)
      return;
    awaited.reset();
    answersWanted(false);
  }

  // Answers go to the root window for those who listen to its structure or
  // its children's (programs differ in which); this connection listens
  // only while one is awaited, as a busy desktop sends many of the latter.
  void answersWanted(bool wanted) {
    XSelectInput(display, DefaultRootWindow(display),
                 wanted ? StructureNotifyMask | SubstructureNotifyMask : NoEventMask);
  }

  // The window of the focused program that takes pings: the focus or the
  // nearest window above it whose protocols name _NET_WM_PING.
  Window pingWindowOfFocus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == pingFocus) return pingWindow;
    pingFocus = focus;
    pingWindow = None;
    overdue.clear();
    const Window root = DefaultRootWindow(display);
    clearXError();
    // A window destroyed meanwhile ends the climb with an error noted.
    for (Window window = focus; window != None && window != PointerRoot && window != root && !lastXError();) {
      Atom* protocols = nullptr;
      int count = 0;
      if (XGetWMProtocols(display, window, &protocols, &count)) {
        const bool takesPings = std::find(protocols, protocols + count, netWmPing) != protocols + count;
        XFree(protocols);
        if (takesPings) {
          pingWindow = window;
          break;
        }
      }
      Window rootOf = None, parent = None;
      Window* children = nullptr;
      unsigned childCount = 0;
      if (!XQueryTree(display, window, &rootOf, &parent, &children, &childCount)) break;
      if (children) XFree(children);
      window = parent;
    }
    clearXError();
    return pingWindow;
  }

  // Asks the focused program to answer once it has read what was posted.
  void ping() {
    const Window window = pingWindowOfFocus();
    if (window == None || overdue.count(window)) return;
    if (!awaited) answersWanted(true);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(netWmPing);
    event.xclient.data.l[1] = ++pingSerial;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    awaited = Ping{window, pingSerial};
  }

  // Pinged only when asked, so that nobody listens on the root window for an
  // answer that no one waits for.
  bool keysTakenIn() {
    if (std::exchange(keysSincePing, false)) ping();
    if (!awaited) return true;
    pump();
    return !awaited;
  }

  void keysOverdue() {
    if (!awaited) return;
    overdue.insert(awaited->window);
    awaited.reset();
    answersWanted(false);
    XFlush(display);
  }

  void refreshKeymap() {
    pump();
    if (keymapStale) readKeymap();
  }

  void readKeymap() {
    keymapStale = false;
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &per);
    if (!syms) return;
    perCode = per;
    keymap.assign(syms, syms + size_t(maxCode - minCode + 1) * per);
    XFree(syms);
    // A spare someone else has mapped since (a layout change) is no longer
    // ours to lend; one a new layout emptied is ours again, to lend afresh.
    std::erase_if(spares, [&](KeyCode code) {
      auto it = lent.find(code);
      bool ours = it != lent.end() && symAt(code, 0) == it->second;
      if (!emptyCode(code) && !ours) {
        lent.erase(code);
        return true;
      }
      if (emptyCode(code)) lent.erase(code);
      return false;
    });
    for (int code = maxCode; code >= minCode; --code) {
      if (emptyCode(code) && std::find(spares.begin(), spares.end(), KeyCode(code)) == spares.end())
        spares.push_back(KeyCode(code));
    }
  }

  bool emptyCode(int code) const {
    for (int c = 0; c < perCode; ++c) {
      if (symAt(code, c) != NoSymbol) return false;
    }
    return true;
  }

  std::optional<KeyCode> codeAtColumn(KeySym sym, int column) const {
    for (int code = minCode; code <= maxCode; ++code) {
      if (symAt(code, column) == sym) return KeyCode(code);
    }
    return std::nullopt;
  }

  struct Plan {
    KeyCode code;
    bool shift;
  };

  // How to type one key symbol: a key of the map without or with shift, or a
  // spare key code lent to it.
  std::optional<Plan> plan(KeySym sym) {
    if (auto code = codeAtColumn(sym, 0)) return Plan{*code, false};
    if (auto code = codeAtColumn(sym, 1)) return Plan{*code, true};
    for (auto& [code, lentSym] : lent) {
      if (lentSym == sym) return Plan{code, false};
    }
    if (spares.empty()) return std::nullopt;
    for (size_t tries = 0; tries < spares.size(); ++tries) {
      KeyCode code = spares[nextSpare++ % spares.size()];
      bool held = std::any_of(keysDown.begin(), keysDown.end(), [&](auto& entry) { return entry.second.code == code; });
      if (held) continue;
      std::vector<KeySym> syms(perCode, sym);
      XChangeKeyboardMapping(display, code, perCode, syms.data(), 1);
      for (int c = 0; c < perCode; ++c) keymap[size_t(code - minCode) * perCode + c] = sym;
      lent[code] = sym;
      return Plan{code, false};
    }
    return std::nullopt;
  }

  KeyCode modifierCode(KeySym sym, KeySym fallback) {
    if (auto code = codeAtColumn(sym, 0)) return *code;
    if (auto code = codeAtColumn(fallback, 0)) return *code;
    return KeyCode(XKeysymToKeycode(display, fallback));
  }

  std::set<KeyCode> modifiersFor(uint64_t flags) {
    std::set<KeyCode> codes;
    auto add = [&](uint64_t mask, uint64_t leftBit, uint64_t rightBit, KeySym left, KeySym right) {
      if (!(flags & mask)) return;
      bool isRight = flags & rightBit;
      if (isRight) codes.insert(modifierCode(right, left));
      if ((flags & leftBit) || !isRight) codes.insert(modifierCode(left, left));
    };
    add(flag::shift, flag::leftShift, flag::rightShift, XK_Shift_L, XK_Shift_R);
    add(flag::control, flag::leftControl, flag::rightControl, XK_Control_L, XK_Control_R);
    add(flag::option, flag::leftOption, flag::rightOption, XK_Alt_L, XK_Alt_R);
    add(flag::command, flag::leftCommand, flag::rightCommand, XK_Super_L, XK_Super_R);
    codes.erase(0);
    return codes;
  }

  void holdModifiers(const std::set<KeyCode>& wanted) {
    for (auto code : modifiersDown) {
      if (!wanted.count(code)) XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    for (auto code : wanted) {
      if (!modifiersDown.count(code)) XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
    modifiersDown = wanted;
  }

  void suppressRepeat(KeyCode code) {
    if (repeatOff.count(code)) return;
    if (!(userRepeat.auto_repeats[code / 8] & (1 << (code % 8)))) return;
    XKeyboardControl control{};
    control.key = code;
    control.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(display, KBKey | KBAutoRepeatMode, &control);
    repeatOff.insert(code);
  }

  void restoreRepeat(KeyCode code) {
    if (!repeatOff.erase(code)) return;
    XKeyboardControl control{};
    control.key = code;
    control.auto_repeat_mode = AutoRepeatModeOn;
    XChangeKeyboardControl(display, KBKey | KBAutoRepeatMode, &control);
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
    auto code = codeAtColumn(XK_Caps_Lock, 0);
    if (!code) return;
    XTestFakeKeyEvent(display, *code, True, CurrentTime);
    XTestFakeKeyEvent(display, *code, False, CurrentTime);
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

  void moveTo(Point p) { XTestFakeMotionEvent(display, -1, int(std::floor(p.x)), int(std::floor(p.y)), CurrentTime); }

  void button(const InputEvent& event, bool down) {
    moveTo(event.location);
    holdModifiers(modifiersFor(event.flags));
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
    holdModifiers(modifiersFor(event.flags));
    wheel(stepsY > 0 ? 4 : 5, int(std::fabs(stepsY)));
    wheel(stepsX > 0 ? 6 : 7, int(std::fabs(stepsX)));
    holdModifiers(lastingModifiers);
  }

  void typeText(const std::u16string& text) {
    refreshKeymap();
    withCapsLock(false, [&] {
      for (char32_t c : codePoints(text)) {
        // Control characters insert nothing; line breaks and tabs come as keys.
        if (c < 0x20 || c == 0x7f) continue;
        auto p = plan(keysymForCodePoint(c));
        if (!p) continue;
        holdModifiers(p->shift ? modifiersFor(flag::shift | flag::leftShift) : std::set<KeyCode>{});
        XTestFakeKeyEvent(display, p->code, True, CurrentTime);
        XTestFakeKeyEvent(display, p->code, False, CurrentTime);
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
    auto names = XkbNames::read(display);
    return names && names->japanese() ? ShownKeyboard::jis : ShownKeyboard::ansi;
  }

  // The X key and the modifiers a key-down goes out with.
  std::optional<Held> keyFor(const InputEvent& event) {
    auto shift = [&] { return modifiersFor(flag::shift | flag::leftShift); };
    auto shown = shownCharacters(event.keyCode, shownKeyboard(event));
    if (shown && !(event.flags & (flag::control | flag::option | flag::command))) {
      // A character, typed as text types it: only the shift the layout needs.
      auto p = plan(keysymForCodePoint((event.flags & flag::shift) ? shown->shifted : shown->plain));
      if (!p) return std::nullopt;
      return Held{p->code, p->shift ? shift() : std::set<KeyCode>{}};
    }
    auto sym = shown ? std::optional<uint32_t>(keysymForCodePoint(shown->plain)) : keysymForMacKeyCode(event.keyCode);
    if (!sym) return std::nullopt;
    auto p = plan(*sym);
    if (!p) return std::nullopt;
    auto wanted = modifiersFor(event.flags);
    if (p->shift) wanted.merge(shift());
    return Held{p->code, wanted};
  }

  // 英数 and かな: the input method's own keys for the mode, when it has
  // any; none: the key goes out as it stands.
  std::optional<std::vector<uint32_t>> modeKeys(uint16_t code) {
    constexpr uint16_t eisu = 102;
    constexpr uint16_t kana = 104;
    if ((code != eisu && code != kana) || !options.inputSource) return std::nullopt;
    auto source = options.inputSource();
    if (!source) return std::nullopt;
    const auto key = code == eisu ? ModeKey::latin : ModeKey::kana;
    const uint64_t shown = options.modeChangesShown ? options.modeChangesShown() : 0;
    const double now = options.clock->uptime();
    if (modeToggled) {
      // Shown in full (or the count began again with another method), given
      // up on, or another engine chosen since: the method's word holds.
      const auto toggledEngine = engineOf(modeToggled->source);
      const auto engine = engineOf(source->identifier);
      const bool sameEngine = engine && toggledEngine && engine->framework == toggledEngine->framework &&
                              engine->engine == toggledEngine->engine;
      if (shown < modeToggled->shownBefore || shown - modeToggled->shownBefore >= modeToggled->toggles ||
          now >= modeToggled->until || !sameEngine)
        modeToggled.reset();
    }
    if (modeToggled) source = InputSourceInfo{modeToggled->source, source->languages, std::nullopt};
    auto keys = methodModeKeys(*source, key);
    const auto after = sourceAfterModeKeys(*source, key);
    if (keys && !keys->empty() && after) {
      if (!modeToggled) modeToggled = ModeToggled{{}, shown, 0, 0};
      modeToggled->source = *after;
      modeToggled->toggles += keys->size();
      modeToggled->until = now + modeShownPatience;
    }
    return keys;
  }

  bool keyDown(const InputEvent& event) {
    refreshKeymap();
    if (!keysDown.count(event.keyCode)) {
      if (auto keys = modeKeys(event.keyCode)) {
        holdModifiers({});
        for (uint32_t sym : *keys) {
          auto p = plan(sym);
          if (!p) continue;
          XTestFakeKeyEvent(display, p->code, True, CurrentTime);
          XTestFakeKeyEvent(display, p->code, False, CurrentTime);
        }
        holdModifiers(lastingModifiers);
        modeKeysDown.insert(event.keyCode);
        return true;
      }
    }
    std::optional<Held> held;
    if (auto it = keysDown.find(event.keyCode); it != keysDown.end()) held = it->second;
    auto key = held ? held : keyFor(event);
    if (!key) return false;
    holdModifiers(key->modifiers);
    if (!held) suppressRepeat(key->code);
    // The server drops a second press of a key that is down; a repeat goes
    // out as release and press, which is how X clients see a repeating key.
    withCapsLock(event.flags & flag::alphaShift, [&] {
      if (held) XTestFakeKeyEvent(display, key->code, False, CurrentTime);
      XTestFakeKeyEvent(display, key->code, True, CurrentTime);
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
      auto code = codeAtColumn(*sym, 0);
      if (!code) return false;
      XTestFakeKeyEvent(display, *code, False, CurrentTime);
      return true;
    }
    KeyCode code = it->second.code;
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    keysDown.erase(it);
    restoreRepeat(code);
    return true;
  }

  void flagsChanged(const InputEvent& event) {
    refreshKeymap();
    lastingModifiers = modifiersFor(event.flags);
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
  auto impl = std::make_unique<Impl>();
  impl->display = display;
  impl->options = options;
  if (!impl->options.clock) impl->options.clock = std::make_shared<tavrin::SystemClock>();
  impl->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  impl->netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, opcode = 0, xkbEvent = 0, xkbError = 0;
  impl->hasXkb = XkbQueryExtension(display, &opcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor);
  if (impl->hasXkb) {
    impl->xkbEventBase = xkbEvent;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbModifierLockMask, XkbModifierLockMask);
    constexpr unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mapChanges, mapChanges);
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) impl->lockOn = state.locked_mods & LockMask;
  }
  XGetKeyboardControl(display, &impl->userRepeat);
  // Posted events must not wait for a grab another client holds.
  XTestGrabControl(display, True);
  XDisplayKeycodes(display, &impl->minCode, &impl->maxCode);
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

void XTestEventPoster::keysOverdue() {
  std::lock_guard lock(impl_->mutex);
  impl_->keysOverdue();
}

}  // namespace platform::linux
