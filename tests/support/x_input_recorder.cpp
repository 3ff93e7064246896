#include "tests/support/x_input_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

#include "core/text.h"
#include "tests/support/wait.h"

namespace tavrin::test {

struct XInputRecorder::State {
  Display* display = nullptr;
  Window window = 0;
  Atom wmProtocols = None;
  Atom ping = None;
};

namespace {

std::string textOf(KeySym sym) {
  char32_t c = 0;
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) {
    c = char32_t(sym);
  } else if ((sym & 0xff000000) == 0x01000000) {
    c = char32_t(sym & 0x00ffffff);
  } else {
    return {};
  }
  std::string out;
  text::appendUTF8(out, c);
  return out;
}

}  // namespace

std::unique_ptr<XInputRecorder> XInputRecorder::open(const std::string& displayName, std::string* error) {
  return openWindow(displayName, nullptr, error);
}

std::unique_ptr<XInputRecorder> XInputRecorder::openManaged(const std::string& displayName,
                                                            const std::string& windowClass, std::string* error) {
  return openWindow(displayName, &windowClass, error);
}

std::unique_ptr<XInputRecorder> XInputRecorder::openWindow(const std::string& displayName,
                                                           const std::string* windowClass, std::string* error) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) {
    if (error) *error = "cannot open " + displayName;
    return nullptr;
  }
  int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  // Without a class the window is the test's own, out of any window
  // manager's hands.
  attributes.override_redirect = windowClass ? False : True;
  attributes.event_mask =
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
  Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                                DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWEventMask, &attributes);
  if (windowClass) {
    std::string instance = *windowClass;
    std::string name = *windowClass;
    XClassHint hint{instance.data(), name.data()};
    XSetClassHint(display, window, &hint);
  }
  // Pings are answered as the events before them are read, as a program's
  // event loop does.
  Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XSetWMProtocols(display, window, &ping, 1);
  XMapRaised(display, window);
  XFlush(display);
  // A window manager maps a managed window in its own time, if at all.
  const bool mapped = waitUntil([&] {
    XEvent event;
    while (XCheckWindowEvent(display, window, StructureNotifyMask, &event)) {
      if (event.type == MapNotify) return true;
    }
    return false;
  });
  if (!mapped) {
    if (error) *error = "the window was not mapped";
    XCloseDisplay(display);
    return nullptr;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  auto state = std::make_unique<State>();
  state->display = display;
  state->window = window;
  state->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  state->ping = ping;
  return std::unique_ptr<XInputRecorder>(new XInputRecorder(std::move(state)));
}

unsigned long XInputRecorder::window() const { return state_->window; }

XInputRecorder::XInputRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}

XInputRecorder::~XInputRecorder() {
  XDestroyWindow(state_->display, state_->window);
  XCloseDisplay(state_->display);
}

void XInputRecorder::readPending() {
  Display* display = state_->display;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    XInputRecord record;
    switch (event.type) {
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        continue;
      case ClientMessage:
        if (event.xclient.message_type == state_->wmProtocols && Atom(event.xclient.data.l[0]) == state_->ping) {
          XEvent answer = event;
          answer.xclient.window = DefaultRootWindow(display);
          XSendEvent(display, answer.xclient.window, False, SubstructureNotifyMask | SubstructureRedirectMask, &answer);
          XFlush(display);
        }
        continue;
      case KeyPress:
      case KeyRelease: {
        char buffer[16];
        KeySym sym = NoSymbol;
        XLookupString(&event.xkey, buffer, sizeof buffer, &sym, nullptr);
        record.type = event.type == KeyPress ? XInputRecord::Type::keyPress : XInputRecord::Type::keyRelease;
        record.keysym = uint32_t(sym);
        record.keycode = event.xkey.keycode;
        record.state = event.xkey.state;
        record.x = event.xkey.x_root;
        record.y = event.xkey.y_root;
        if (event.type == KeyPress) record.text = textOf(sym);
        break;
      }
      case ButtonPress:
      case ButtonRelease:
        record.type = event.type == ButtonPress ? XInputRecord::Type::buttonPress : XInputRecord::Type::buttonRelease;
        record.button = event.xbutton.button;
        record.state = event.xbutton.state;
        record.x = event.xbutton.x_root;
        record.y = event.xbutton.y_root;
        break;
      case MotionNotify:
        record.type = XInputRecord::Type::motion;
        record.state = event.xmotion.state;
        record.x = event.xmotion.x_root;
        record.y = event.xmotion.y_root;
        break;
      default:
        continue;
    }
    records_.push_back(std::move(record));
  }
}

void XInputRecorder::drain() {
  XSync(state_->display, False);
  readPending();
}

bool XInputRecorder::waitFor(const std::function<bool(const std::vector<XInputRecord>&)>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    readPending();
    if (done(records_)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string XInputRecorder::typedText() const {
  std::string out;
  for (auto& record : records_) out += record.text;
  return out;
}

std::vector<XInputRecord> XInputRecorder::ofType(XInputRecord::Type type) const {
  std::vector<XInputRecord> out;
  for (auto& record : records_) {
    if (record.type == type) out.push_back(record);
  }
  return out;
}

bool XInputRecorder::autoRepeats(unsigned keycode) const {
  XKeyboardState state{};
  XGetKeyboardControl(state_->display, &state);
  return state.global_auto_repeat == AutoRepeatModeOn && (state.auto_repeats[keycode / 8] & (1 << (keycode % 8)));
}

}  // namespace tavrin::test
