#include "platform/linux/ewmh.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <vector>

#include "platform/linux/x11_errors.h"

namespace platform::linux {

namespace {

// One property as the server gave it; freed with the object.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data) XFree(data);
  }
};

// Reads at most `longs` 32-bit units of a property; false when the window
// or the property is gone.
bool readProperty(::Display* display, Window window, Atom name, long longs, Property& out) {
  unsigned long after = 0;
  const int status = XGetWindowProperty(display, window, name, 0, longs, False, AnyPropertyType, &out.type, &out.format,
                                        &out.count, &after, &out.data);
  return status == Success && out.type != None;
}

// The class part of a WM_CLASS value: the second of two NUL-ended strings.
std::optional<std::string> classPart(const unsigned char* data, unsigned long length) {
  std::string value(reinterpret_cast<const char*>(data), length);
  const auto first = value.find('\0');
  if (first == std::string::npos) return std::nullopt;
  std::string name = value.substr(first + 1);
  if (const auto end = name.find('\0'); end != std::string::npos) name.resize(end);
  if (name.empty()) return std::nullopt;
  for (unsigned char c : name) {
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  }
  return name;
}

}  // namespace

struct Ewmh::Connection {
  ::Display* display = nullptr;
  Window root = None;
};

std::shared_ptr<Ewmh> Ewmh::open(const std::string& displayName) {
  ::Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!display) return nullptr;
  noteXErrors();
  auto connection = std::make_unique<Connection>();
  connection->display = display;
  connection->root = DefaultRootWindow(display);
  return std::shared_ptr<Ewmh>(new Ewmh(std::move(connection)));
}

Ewmh::Ewmh(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

Ewmh::~Ewmh() { XCloseDisplay(connection_->display); }

unsigned long Ewmh::atom(const char* name) {
  auto found = atoms_.find(name);
  if (found != atoms_.end()) return found->second;
  const Atom value = XInternAtom(connection_->display, name, False);
  atoms_.emplace(name, value);
  return value;
}

bool Ewmh::supports(const char* name) {
  std::lock_guard lock(mutex_);
  Property list;
  // Window managers list a few hundred atoms at most.
  if (!readProperty(connection_->display, connection_->root, atom("_NET_SUPPORTED"), 4096, list)) return false;
  if (list.type != XA_ATOM || list.format != 32) return false;
  const Atom wanted = atom(name);
  // Xlib hands 32-bit items as longs.
  const auto* atoms = reinterpret_cast<const long*>(list.data);
  for (unsigned long i = 0; i < list.count; ++i) {
    if (static_cast<Atom>(atoms[i]) == wanted) return true;
  }
  return false;
}

std::optional<uint32_t> Ewmh::rootCardinal(const char* name) {
  std::lock_guard lock(mutex_);
  Property value;
  if (!readProperty(connection_->display, connection_->root, atom(name), 2, value)) return std::nullopt;
  if (value.type != XA_CARDINAL || value.format != 32 || value.count != 1) return std::nullopt;
  return static_cast<uint32_t>(*reinterpret_cast<const long*>(value.data));
}

std::optional<std::string> Ewmh::classOf(unsigned long window) {
  Property value;
  // A class name longer than a kilobyte is no class this system knows.
  if (!readProperty(connection_->display, window, XA_WM_CLASS, 256, value)) return std::nullopt;
  if (value.type != XA_STRING || value.format != 8) return std::nullopt;
  return classPart(value.data, value.count);
}

std::optional<unsigned long> Ewmh::frontLocked(bool managed) {
  ::Display* display = connection_->display;
  const Window root = connection_->root;
  if (managed) {
    Property active;
    if (!readProperty(display, root, atom("_NET_ACTIVE_WINDOW"), 2, active)) return std::nullopt;
    if (active.type != XA_WINDOW || active.format != 32 || active.count != 1) return std::nullopt;
    const auto window = static_cast<Window>(*reinterpret_cast<const long*>(active.data));
    if (window == None) return std::nullopt;
    return window;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  // Up to the child of the root: the top-level window the focus sits in.
  for (int depth = 0; depth < 64; ++depth) {
    Window rootOut = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focus, &rootOut, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == None) return focus;
    focus = parent;
  }
  return std::nullopt;
}

std::optional<std::string> Ewmh::frontWindowClass() {
  const bool managed = supports("_NET_ACTIVE_WINDOW");  // takes the lock itself
  std::lock_guard lock(mutex_);
  const auto window = frontLocked(managed);
  if (!window) return std::nullopt;
  return classOf(*window);
}

std::optional<unsigned long> Ewmh::frontWindow() {
  const bool managed = supports("_NET_ACTIVE_WINDOW");
  std::lock_guard lock(mutex_);
  const auto window = frontLocked(managed);
  if (!window) return std::nullopt;
  Property pid;
  if (readProperty(connection_->display, *window, atom("_NET_WM_PID"), 2, pid) && pid.type == XA_CARDINAL &&
      pid.format == 32 && pid.count == 1 && *reinterpret_cast<const long*>(pid.data) == long(getpid()))
    return std::nullopt;
  return window;
}

bool Ewmh::existsLocked(unsigned long window) {
  if (window == None) return false;
  ::Display* display = connection_->display;
  XWindowAttributes attributes;
  clearXError();
  const Status status = XGetWindowAttributes(display, window, &attributes);
  return status != 0 && lastXError() == 0;
}

bool Ewmh::exists(unsigned long window) {
  std::lock_guard lock(mutex_);
  return existsLocked(window);
}

bool Ewmh::activate(unsigned long window) {
  const bool managed = supports("_NET_ACTIVE_WINDOW");
  std::lock_guard lock(mutex_);
  if (!existsLocked(window)) return false;
  ::Display* display = connection_->display;
  if (!managed) {
    clearXError();
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    return lastXError() == 0;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  // Source 2: a pager, which window managers obey without focus stealing
  // checks; the user pressed a key for it.
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  const Status sent =
      XSendEvent(display, connection_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return sent != 0;
}

bool Ewmh::fullScreen(unsigned long window) {
  std::lock_guard lock(mutex_);
  if (!existsLocked(window)) return false;
  Property state;
  if (!readProperty(connection_->display, window, atom("_NET_WM_STATE"), 64, state)) return false;
  if (state.type != XA_ATOM || state.format != 32) return false;
  const Atom wanted = atom("_NET_WM_STATE_FULLSCREEN");
  const auto* atoms = reinterpret_cast<const long*>(state.data);
  for (unsigned long i = 0; i < state.count; ++i)
    if (static_cast<Atom>(atoms[i]) == wanted) return true;
  return false;
}

bool Ewmh::leftButtonDown() {
  std::lock_guard lock(mutex_);
  Window rootOut = None;
  Window child = None;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(connection_->display, connection_->root, &rootOut, &child, &rootX, &rootY, &x, &y, &mask))
    return false;
  return (mask & Button1Mask) != 0;
}

bool Ewmh::askRoot(const char* name, long first, long second) {
  std::lock_guard lock(mutex_);
  ::Display* display = connection_->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = connection_->root;
  event.xclient.message_type = atom(name);
  event.xclient.format = 32;
  event.xclient.data.l[0] = first;
  event.xclient.data.l[1] = second;
  const Status sent =
      XSendEvent(display, connection_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return sent != 0;
}

}  // namespace platform::linux
