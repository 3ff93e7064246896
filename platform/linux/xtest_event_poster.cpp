#include "platform/linux/xtest_event_poster.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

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
#include "platform/linux/x11_key_table.h"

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
  // A lent spare holds its symbol at both levels of one group.
  static constexpr int spareWidth = 2;
  // How long the program in front is given to show it read the keys typed
  // on the spares before one is lent again, and the pause in place of that
  // proof where the program cannot be asked.
  static constexpr double spareReadPatience = 1.0;
  static constexpr double spareReadPause = 0.05;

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

  // The keyboard map by group and level, and the group in force (the one
  // the user locked, followed through the server's state notices; a latch
  // lasts one key and leaves it).
  X11KeyTable table;
  unsigned group = 0;
  int userGroup = 0;  // as the server gave it, before the map's groups wrap it

  // Key codes that had no symbols when the poster opened; lent to symbols the
  // map lacks. A code is lent again only once the program in front has read
  // the key typed on it: a program looks a key up in the map as it is when it
  // reads it, so a code remapped before then would type the later symbol.
  std::vector<KeyCode> spares;
  std::map<KeyCode, KeySym> lent;
  // When each spare was last typed on, to lend the one longest unused.
  std::map<KeyCode, uint64_t> spareUsed;
  uint64_t spareUses = 0;
  // Spares typed on since the program in front last showed it had read
  // everything before.
  std::set<KeyCode> unread;

  std::set<KeyCode> modifiersDown;     // modifier keys this poster holds
  std::set<KeyCode> lastingModifiers;  // those held by flags-changed events
  // A key the device holds: the X key that went out for it and the modifiers
  // it went out with, which its repeats take again.
  struct Held {
    KeyCode code;
    std::set<KeyCode> modifiers;
    std::optional<unsigned> latch;  // the group its presses go out in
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
      KeySym empty[spareWidth] = {NoSymbol, NoSymbol};
      for (auto& [code, sym] : lent) XChangeKeyboardMapping(display, code, spareWidth, empty, 1);
    }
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
        if (!(change.request == MappingKeyboard && change.count == 1 && lent.count(KeyCode(change.first_keycode))))
          keymapStale = true;
      } else if (hasXkb && event.type == xkbEventBase) {
        auto* xkb = reinterpret_cast<XkbEvent*>(&event);
        if (xkb->any.xkb_type == XkbStateNotify) {
          lockOn = xkb->state.locked_mods & LockMask;
          followGroup(xkb->state.base_group, xkb->state.locked_group);
        }
        // A keyboard or layout chosen since (setxkbmap, the desktop's
        // settings, an input method's engine): the server tells an XKB client
        // only this way, never with the core notice.
        if (xkb->any.xkb_type == XkbNewKeyboardNotify) keymapStale = true;
        if (xkb->any.xkb_type == XkbMapNotify && !ownSpareChange(xkb->map)) keymapStale = true;
      } else if (event.type == ClientMessage) {
        pinged(event.xclient);
      }
    }
  }

  void followGroup(int base, int locked) {
    userGroup = base + locked;
    const int count = int(std::max(1u, table.groups()));
    group = unsigned((userGroup % count + count) % count);
  }

  // The notice of a spare this poster lent: the lent symbols stand for it,
  // and reading the whole map again after every lend would slow typing.
  bool ownSpareChange(const XkbMapNotifyEvent& change) const {
    if (change.changed & XkbKeyTypesMask) return false;
    if ((change.changed & XkbKeySymsMask) && !(change.num_key_syms == 1 && lent.count(change.first_key_sym)))
      return false;
    if ((change.changed & XkbModifierMapMask) && change.num_modmap_keys > 0 &&
        !(change.num_modmap_keys == 1 && lent.count(change.first_modmap_key)))
      return false;
    return true;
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
    table = X11KeyTable::read(display, hasXkb);
    followGroup(userGroup, 0);
    // A spare someone else has mapped since (a layout change) is no longer
    // ours to lend; one a new layout emptied is ours again, to lend afresh.
    std::erase_if(spares, [&](KeyCode code) {
      auto it = lent.find(code);
      const bool ours = it != lent.end() && table.holdsOnly(code, it->second);
      if (!table.empty(code) && !ours) {
        lent.erase(code);
        unread.erase(code);
        return true;
      }
      if (table.empty(code)) lent.erase(code);
      return false;
    });
    for (int code = table.maxCode(); code >= table.minCode(); --code) {
      if (table.empty(code) && std::find(spares.begin(), spares.end(), KeyCode(code)) == spares.end())
        spares.push_back(KeyCode(code));
    }
  }

  // How a key symbol is typed: a key and the modifiers that give its level,
  // and the group it is latched to for the key, when not the one in force.
  struct Plan {
    KeyCode code;
    unsigned mods;
    std::optional<unsigned> latch;
  };
  enum class Use {
    // Typing the character: only a key of the group in force, or a spare,
    // so that what the user's group types is what comes out.
    character,
    // A shortcut or a key by its symbol: a key of any group stands, as the
    // computer's own keyboard does (programs match shortcuts across groups).
    key,
  };

  // How to type one key symbol: a key of the map at the level that needs the
  // fewest modifiers, or a spare key code lent to it.
  std::optional<Plan> plan(KeySym sym, Use use) {
    auto stroke = use == Use::character ? table.inGroup(sym, group) : table.anyGroup(sym, group);
    if (stroke) {
      if (lent.count(stroke->code)) typedOnSpare(stroke->code);
      return Plan{stroke->code, stroke->mods, std::nullopt};
    }
    // A character of another group: that group latched for its key alone,
    // which leaves the user's group as it was and the map untouched.
    for (unsigned other = 0; use == Use::character && hasXkb && other < table.groups(); ++other) {
      if (other == group) continue;
      if (auto there = table.inGroup(sym, other)) return Plan{there->code, there->mods, other};
    }
    for (auto& [code, lentSym] : lent) {
      if (lentSym != sym) continue;
      typedOnSpare(code);
      return Plan{code, 0, std::nullopt};
    }
    auto code = spareToLend();
    if (!code) return std::nullopt;
    // The same symbol at every level of one group: the server's rule for
    // groups a key lacks makes it type that symbol in every group.
    KeySym syms[spareWidth] = {sym, sym};
    XChangeKeyboardMapping(display, *code, spareWidth, syms, 1);
    table.holdOnly(*code, sym);
    lent[*code] = sym;
    typedOnSpare(*code);
    return Plan{*code, 0, std::nullopt};
  }

  void typedOnSpare(KeyCode code) {
    unread.insert(code);
    spareUsed[code] = ++spareUses;
  }

  bool heldCode(KeyCode code) const {
    return std::any_of(keysDown.begin(), keysDown.end(), [&](auto& entry) { return entry.second.code == code; });
  }

  // The spare unused longest whose last key the program in front has read;
  // when every one may still be unread, after the proof that they were.
  std::optional<KeyCode> spareToLend() {
    auto oldest = [&](bool readOnly) {
      std::optional<KeyCode> best;
      for (KeyCode code : spares) {
        if (heldCode(code) || (readOnly && unread.count(code))) continue;
        if (!best || spareUsed[code] < spareUsed[*best]) best = code;
      }
      return best;
    };
    if (auto code = oldest(true)) return code;
    if (!oldest(false)) return std::nullopt;
    awaitRead();
    return oldest(false);
  }

  // Waits until the program in front has read every key posted so far: the
  // answer to a ping sent behind them. A program that takes no pings, or
  // that was given up on, is given a short pause instead.
  void awaitRead() {
    XFlush(display);
    const long before = pingSerial;
    ping();
    const bool asked = pingSerial != before;
    const double until = options.clock->uptime() + (asked ? spareReadPatience : spareReadPause);
    for (;;) {
      pump();
      if (asked && !awaited) break;
      const double left = until - options.clock->uptime();
      if (left <= 0) break;
      pollDisplay(left);
    }
    if (asked && awaited) {
      tavrin::Log::info("input: the program in front did not read its keys in time; it is no longer waited for");
      keysOverdue();
    }
    unread.clear();
  }

  void pollDisplay(double seconds) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, std::max(1, int(std::ceil(seconds * 1000))));
  }

  KeyCode modifierCode(KeySym sym, KeySym fallback) {
    for (KeySym wanted : {sym, fallback}) {
      if (auto stroke = table.anyGroup(wanted, group); stroke && stroke->mods == 0) return stroke->code;
    }
    return KeyCode(XKeysymToKeycode(display, fallback));
  }

  // The modifier keys that give a level: one key for each real modifier.
  std::set<KeyCode> levelModifiers(unsigned mods) {
    std::set<KeyCode> codes;
    for (unsigned bit = 1; bit <= Mod5Mask; bit <<= 1) {
      if (!(mods & bit)) continue;
      if (auto code = table.modifierKey(bit)) codes.insert(*code);
    }
    return codes;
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
    auto stroke = table.anyGroup(XK_Caps_Lock, group);
    if (!stroke || stroke->mods) return;
    XTestFakeKeyEvent(display, stroke->code, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke->code, False, CurrentTime);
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
    const unsigned count = std::max(1u, table.groups());
    if (latch) XkbLatchGroup(display, XkbUseCoreKbd, (*latch + count - group) % count);
    work();
    if (latch) XkbLatchGroup(display, XkbUseCoreKbd, 0);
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
        // A group or layout the user switches to meanwhile holds from the
        // next character on.
        refreshKeymap();
        auto p = plan(keysymForCodePoint(c), Use::character);
        if (!p) continue;
        holdModifiers(levelModifiers(p->mods));
        latched(p->latch, [&] {
          XTestFakeKeyEvent(display, p->code, True, CurrentTime);
          XTestFakeKeyEvent(display, p->code, False, CurrentTime);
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
    auto names = XkbNames::read(display);
    return names && names->japanese() ? ShownKeyboard::jis : ShownKeyboard::ansi;
  }

  // The X key and the modifiers a key-down goes out with.
  std::optional<Held> keyFor(const InputEvent& event) {
    auto shown = shownCharacters(event.keyCode, shownKeyboard(event));
    if (shown && !(event.flags & (flag::control | flag::option | flag::command))) {
      // A character, typed as text types it: only the modifiers its level
      // needs in the group in force.
      auto p = plan(keysymForCodePoint((event.flags & flag::shift) ? shown->shifted : shown->plain), Use::character);
      if (!p) return std::nullopt;
      return Held{p->code, levelModifiers(p->mods), p->latch};
    }
    auto sym = shown ? std::optional<uint32_t>(keysymForCodePoint(shown->plain)) : keysymForMacKeyCode(event.keyCode);
    if (!sym) return std::nullopt;
    auto p = plan(*sym, Use::key);
    if (!p) return std::nullopt;
    auto wanted = modifiersFor(event.flags);
    wanted.merge(levelModifiers(p->mods));
    return Held{p->code, wanted, std::nullopt};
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
          auto p = plan(sym, Use::key);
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
      latched(key->latch, [&] { XTestFakeKeyEvent(display, key->code, True, CurrentTime); });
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
      auto stroke = table.anyGroup(*sym, group);
      if (!stroke) return false;
      XTestFakeKeyEvent(display, stroke->code, False, CurrentTime);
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
    constexpr unsigned long stateChanges = XkbModifierLockMask | XkbGroupStateMask;
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, stateChanges, stateChanges);
    constexpr unsigned long mapChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, mapChanges, mapChanges);
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
      impl->lockOn = state.locked_mods & LockMask;
      impl->followGroup(state.base_group, state.locked_group);
    }
  }
  XGetKeyboardControl(display, &impl->userRepeat);
  // Posted events must not wait for a grab another client holds.
  XTestGrabControl(display, True);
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
