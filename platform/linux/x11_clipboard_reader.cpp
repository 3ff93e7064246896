#include "platform/linux/x11_clipboard_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>

#include "platform/linux/x11_errors.h"
#include "platform/pasteboard.h"
#include "platform/pasteboard_mime.h"

namespace platform::linux {

namespace {

// The property's type, format and size in bytes, without its bytes.
struct PropertyShape {
  Atom type = None;
  int format = 0;
  unsigned long bytes = 0;
};

std::optional<PropertyShape> shapeOf(Display* display, Window window, Atom property) {
  PropertyShape shape;
  unsigned long items = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &shape.type, &shape.format, &items,
                         &shape.bytes, &data) != Success)
    return std::nullopt;
  if (data) XFree(data);
  return shape;
}

// Appends the property's 8-bit bytes to `into` and deletes it; false when it
// is gone or not 8-bit.
bool takeBytes(Display* display, Window window, Atom property, unsigned long bytes, tavrin::Bytes& into) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>((bytes + 3) / 4), True, AnyPropertyType, &type,
                         &format, &items, &after, &data) != Success)
    return false;
  const bool taken = format == 8 && type != None;
  if (taken) into.insert(into.end(), data, data + items);
  if (data) XFree(data);
  return taken;
}

// The 32-bit items of a property (atoms, a size), at most `most` of them,
// deleting it when `remove`; nothing when it holds other than 32-bit items
// or more.
std::optional<std::vector<unsigned long>> takeItems(Display* display, Window window, Atom property, size_t most,
                                                    bool remove) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, static_cast<long>(most), remove ? True : False, AnyPropertyType,
                         &type, &format, &items, &after, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<unsigned long>> taken;
  // Xlib hands 32-bit items over as longs.
  if (format == 32 && type != None && after == 0) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    taken.emplace(values, values + items);
  }
  if (data) XFree(data);
  return taken;
}

// The names the selection protocol uses for itself, which are no type of
// the copy.
constexpr std::array<std::string_view, 7> protocolTargets{
    "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};

// The type word of a target name: X's own text targets as the text words,
// MIME names by the table every clipboard backend here uses.
std::optional<std::string> wordForTarget(std::string_view name) {
  if (std::find(protocolTargets.begin(), protocolTargets.end(), name) != protocolTargets.end()) return std::nullopt;
  if (name == "UTF8_STRING") return std::string(Pasteboard::utf8Text);
  if (name == "STRING") return std::string(Pasteboard::plainText);
  return pasteboardWordForMime(name);
}

}  // namespace

std::shared_ptr<X11ClipboardReader> X11ClipboardReader::open(const std::string& display, Limits limits) {
  noteXErrors();
  Display* opened = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!opened) return nullptr;
  return std::shared_ptr<X11ClipboardReader>(new X11ClipboardReader(opened, limits));
}

X11ClipboardReader::X11ClipboardReader(Display* display, Limits limits) : display_(display), limits_(limits) {
  // Never mapped: it only receives the owner's answers and properties.
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display_, window_, PropertyChangeMask);
  clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
  property_ = XInternAtom(display_, "TAVRIN_CLIPBOARD_READ", False);
  incr_ = XInternAtom(display_, "INCR", False);
  targets_ = XInternAtom(display_, "TARGETS", False);
  stamp_ = XInternAtom(display_, "TAVRIN_CLIPBOARD_TIME", False);
  // A newer copy ends the read of an older one at once.
  int errorBase = 0;
  if (XFixesQueryExtension(display_, &xfixesEvent_, &errorBase)) {
    XFixesSelectSelectionInput(display_, window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    xfixesEvent_ = -1;
  }
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  XFlush(display_);
}

X11ClipboardReader::~X11ClipboardReader() {
  std::lock_guard lock(mutex_);
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
  if (wake_ >= 0) ::close(wake_);
}

void X11ClipboardReader::close() {
  closed_ = true;
  const uint64_t one = 1;
  if (wake_ >= 0) {
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
  }
}

X11ClipboardReader::Clock::time_point X11ClipboardReader::Deadlines::next() const {
  return std::min(whole, Clock::now() + step);
}

X11ClipboardReader::Deadlines X11ClipboardReader::deadlines() const {
  const auto seconds = [](double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
  };
  return {Clock::now() + seconds(limits_.whole), seconds(limits_.step)};
}

bool X11ClipboardReader::noteClaim(const XEvent& event) {
  if (xfixesEvent_ < 0 || event.type != xfixesEvent_ + XFixesSelectionNotify) return false;
  // Every claim is a new copy, the same program's next one included.
  if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == clipboard_) ++claims_;
  return true;
}

void X11ClipboardReader::drain() {
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    noteClaim(event);
  }
}

ClipboardReader::Outcome X11ClipboardReader::waitFor(Clock::time_point deadline, bool watching,
                                                     const std::function<bool(const XEvent&)>& wanted) {
  for (;;) {
    if (closed_) return Outcome::closed;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (noteClaim(event)) {
        if (watching && claims_ != askedClaims_) return Outcome::superseded;
        continue;
      }
      if (wanted(event)) return Outcome::read;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Outcome::noAnswer;
    pollfd watched[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    ::poll(watched, wake_ >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
  }
}

ClipboardReader::Fetched X11ClipboardReader::giveUp(Outcome outcome) {
  // The owner may still be writing steps: it meets a deleted property and
  // stops at its own time limit. Its late events are dropped by the next
  // read's wait.
  XDeleteProperty(display_, window_, property_);
  XFlush(display_);
  return {outcome, {}};
}

ClipboardReader::Outcome X11ClipboardReader::ask(unsigned long target, const Deadlines& limits, unsigned long& asked,
                                                 bool listedCopy) {
  clearXError();
  XDeleteProperty(display_, window_, property_);
  // The request carries a time of the server's, which the owner's answer
  // repeats: a late answer to an earlier read is told apart by it, and so
  // is a newer copy.
  XChangeProperty(display_, window_, stamp_, XA_STRING, 8, PropModeAppend, nullptr, 0);
  asked = CurrentTime;
  auto waited = waitFor(limits.next(), false, [&](const XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.window != window_ || event.xproperty.atom != stamp_)
      return false;
    asked = event.xproperty.time;
    return true;
  });
  if (waited != Outcome::read) return waited;
  askedOwner_ = XGetSelectionOwner(display_, clipboard_);
  // Every claim made before the owner was told us is counted now; one
  // counted later is a newer copy than the one asked.
  drain();
  askedClaims_ = claims_;
  if (listedCopy && listed_ && (askedOwner_ != listedOwner_ || askedClaims_ != listedClaims_))
    return Outcome::superseded;
  // No owner: nothing to ask. Asking anyway would race a program about to
  // claim the clipboard: the request would reach it, its claim would read
  // as a newer copy, and the read would walk away from a transfer the
  // owner had begun, which some owners never get over.
  if (askedOwner_ == None) return Outcome::absent;
  XConvertSelection(display_, clipboard_, target, property_, window_, asked);
  XSelectionEvent answer{};
  waited = waitFor(limits.next(), true, [&](const XEvent& event) {
    if (event.type != SelectionNotify || event.xselection.selection != clipboard_ || event.xselection.target != target)
      return false;
    // Some owners answer with no time at all.
    if (event.xselection.time != asked && event.xselection.time != CurrentTime) return false;
    answer = event.xselection;
    return true;
  });
  if (waited != Outcome::read) return waited;
  return answer.property == None ? Outcome::absent : Outcome::read;
}

std::optional<std::vector<std::string>> X11ClipboardReader::types() {
  std::lock_guard lock(mutex_);
  offered_.clear();
  listed_ = false;
  if (closed_) return std::nullopt;
  // No owner: an empty clipboard, told without asking anyone.
  if (XGetSelectionOwner(display_, clipboard_) == None) return std::vector<std::string>{};
  unsigned long asked = 0;
  const auto limits = deadlines();
  // A copy made while its list was read is asked for its own, a few times
  // (a program may copy again and again).
  auto answered = Outcome::superseded;
  for (int tries = 0; tries < 3 && answered == Outcome::superseded; ++tries) {
    if (tries > 0) giveUp(Outcome::superseded);
    answered = ask(targets_, limits, asked, false);
  }
  if (answered != Outcome::read) {
    giveUp(Outcome::absent);
    return std::nullopt;
  }
  const auto shape = shapeOf(display_, window_, property_);
  // A list is never sent in steps by any owner here; one that tries is no
  // list.
  std::optional<std::vector<unsigned long>> atoms;
  if (shape && shape->type != incr_ && shape->format == 32 && shape->bytes <= maxTypes * 4)
    atoms = takeItems(display_, window_, property_, maxTypes, true);
  if (!atoms) {
    giveUp(Outcome::absent);
    return std::nullopt;
  }
  std::vector<std::string> words;
  for (const auto atom : *atoms) {
    // An atom the server does not know names nothing.
    clearXError();
    char* name = XGetAtomName(display_, atom);
    if (!name) continue;
    const auto word = wordForTarget(name);
    XFree(name);
    if (!word || offered_.contains(*word)) continue;
    offered_.emplace(*word, atom);
    words.push_back(*word);
  }
  listed_ = true;
  listedOwner_ = askedOwner_;
  listedClaims_ = askedClaims_;
  return words;
}

ClipboardReader::Fetched X11ClipboardReader::fetch(const std::string& type, size_t maxBytes) {
  std::lock_guard lock(mutex_);
  if (closed_) return {Outcome::closed, {}};
  const auto limits = deadlines();
  // The target the last list gave the word, else the word's MIME name.
  const auto offered = offered_.find(type);
  const Atom target =
      offered != offered_.end() ? offered->second : XInternAtom(display_, mimeForPasteboardWord(type).c_str(), False);
  unsigned long asked = 0;
  // The whole read came from the copy asked, or it gives nothing.
  const auto taken = [this](tavrin::Bytes bytes) -> Fetched {
    drain();
    if (claims_ != askedClaims_) return {Outcome::superseded, {}};
    return {Outcome::read, std::move(bytes)};
  };
  if (const auto answered = ask(target, limits, asked, true); answered != Outcome::read) return giveUp(answered);

  const auto shape = shapeOf(display_, window_, property_);
  if (!shape || shape->type == None) return giveUp(Outcome::absent);
  tavrin::Bytes bytes;
  if (shape->type != incr_) {
    if (shape->bytes > maxBytes) return giveUp(Outcome::tooLarge);
    if (!takeBytes(display_, window_, property_, shape->bytes, bytes)) return giveUp(Outcome::absent);
    return taken(std::move(bytes));
  }

  // Incremental: the INCR property names at least the size to come (a
  // larger one ends the read before any step), and deleting it asks for the
  // first step; each step is a new value of the property, deleted to ask for
  // the next, and an empty one ends the transfer. What an owner sends past
  // its own announcement counts against the bound all the same.
  // Read without deleting: the delete below is the one request for steps.
  const auto announced = takeItems(display_, window_, property_, 1, false);
  if (announced && !announced->empty() && announced->front() > maxBytes) return giveUp(Outcome::tooLarge);
  XDeleteProperty(display_, window_, property_);
  XFlush(display_);
  for (;;) {
    const auto stepped = waitFor(limits.next(), true, [&](const XEvent& event) {
      return event.type == PropertyNotify && event.xproperty.window == window_ && event.xproperty.atom == property_ &&
             event.xproperty.state == PropertyNewValue;
    });
    if (stepped != Outcome::read) return giveUp(stepped);
    const auto part = shapeOf(display_, window_, property_);
    if (!part || part->type == None) return giveUp(Outcome::absent);
    if (part->bytes == 0) {
      XDeleteProperty(display_, window_, property_);
      XFlush(display_);
      return taken(std::move(bytes));
    }
    if (bytes.size() + part->bytes > maxBytes) return giveUp(Outcome::tooLarge);
    if (!takeBytes(display_, window_, property_, part->bytes, bytes)) return giveUp(Outcome::absent);
    XFlush(display_);
  }
}

}  // namespace platform::linux
