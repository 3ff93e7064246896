#include "platform/linux/x11_spare_key_codes.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/log.h"

namespace platform::linux {

namespace {

// The root window property that holds what one process lent: pairs of key
// code and symbol. Named by the machine and the process, so that only a
// record of a process of this machine that is gone is given back.
std::string recordPrefix() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return std::string("_TAVRIN_LENT_KEY_CODES_") + host + "_";
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

X11SpareKeyCodes::X11SpareKeyCodes(Display* display, X11FocusPing& ping, tavrin::ClockPtr clock, Hooks hooks)
    : display_(display),
      ping_(ping),
      clock_(std::move(clock)),
      hooks_(std::move(hooks)),
      recordName_(XInternAtom(display, (recordPrefix() + std::to_string(::getpid())).c_str(), False)) {}

void X11SpareKeyCodes::giveBackLeftOver(Display* display) {
  const Window root = DefaultRootWindow(display);
  const std::string prefix = recordPrefix();
  int count = 0;
  Atom* names = XListProperties(display, root, &count);
  int given = 0;
  for (int i = 0; names && i < count; ++i) {
    char* name = XGetAtomName(display, names[i]);
    if (!name) continue;
    const std::string text = name;
    XFree(name);
    if (!text.starts_with(prefix)) continue;
    pid_t pid = 0;
    const char* digits = text.data() + prefix.size();
    const auto parsed = std::from_chars(digits, text.data() + text.size(), pid);
    if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size() || pid <= 0) continue;
    if (pid == ::getpid() || !processGone(pid)) continue;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, names[i], 0, 4096, True, XA_INTEGER, &type, &format, &items, &after, &data) ==
            Success &&
        type == XA_INTEGER && format == 32 && data) {
      const auto* values = reinterpret_cast<const long*>(data);
      for (unsigned long k = 0; k + 1 < items; k += 2) {
        const long code = values[k];
        const auto sym = KeySym(values[k + 1]);
        if (code < 8 || code > 255) continue;
        int per = 0;
        KeySym* now = XGetKeyboardMapping(display, KeyCode(code), 1, &per);
        // Only a code that still holds what was lent, and nothing else: a
        // layout chosen since may have given it symbols of its own.
        bool ours = now && per > 0;
        bool holds = false;
        for (int j = 0; ours && j < per; ++j) {
          ours = now[j] == sym || now[j] == NoSymbol;
          holds = holds || now[j] == sym;
        }
        if (now) XFree(now);
        if (!ours || !holds) continue;
        KeySym empty[width] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, int(code), width, empty, 1);
        ++given;
      }
    }
    if (data) XFree(data);
  }
  if (names) XFree(names);
  if (given > 0) {
    XSync(display, False);
    tavrin::Log::info("input: gave back " + std::to_string(given) +
                      " spare key codes that a run which ended without giving them back left bound");
  }
}

void X11SpareKeyCodes::follow(const X11KeyTable& table) {
  const size_t lentBefore = lent_.size();
  std::erase_if(spares_, [&](KeyCode code) {
    auto it = lent_.find(code);
    const bool ours = it != lent_.end() && table.holdsOnly(code, it->second);
    if (!table.empty(code) && !ours) {
      lent_.erase(code);
      unread_.erase(code);
      return true;
    }
    if (table.empty(code)) lent_.erase(code);
    return false;
  });
  for (int code = table.maxCode(); code >= table.minCode(); --code) {
    if (table.empty(code) && std::find(spares_.begin(), spares_.end(), KeyCode(code)) == spares_.end())
      spares_.push_back(KeyCode(code));
  }
  if (lent_.size() != lentBefore) record();
}

// The spares no key the device holds is on.
std::vector<KeyCode> X11SpareKeyCodes::usable() const {
  std::vector<KeyCode> codes;
  for (KeyCode code : spares_) {
    if (!hooks_.held(code)) codes.push_back(code);
  }
  return codes;
}

// The lent symbols stand for such a change, and reading the whole map again
// after every lend would slow typing.
bool X11SpareKeyCodes::ownChange(const XkbMapNotifyEvent& change) const {
  if (change.changed & XkbKeyTypesMask) return false;
  if ((change.changed & XkbKeySymsMask) && !(change.num_key_syms == 1 && lent_.count(change.first_key_sym)))
    return false;
  if ((change.changed & XkbModifierMapMask) && change.num_modmap_keys > 0 &&
      !(change.num_modmap_keys == 1 && lent_.count(change.first_modmap_key)))
    return false;
  return true;
}

size_t X11SpareKeyCodes::capacity() const { return usable().size(); }

void X11SpareKeyCodes::typedOn(KeyCode code) {
  if (!lent_.count(code)) return;
  unread_.insert(code);
  used_[code] = ++uses_;
}

std::optional<KeyCode> X11SpareKeyCodes::lentTo(KeySym sym) const {
  for (auto& [code, lentSym] : lent_) {
    if (lentSym == sym) return code;
  }
  return std::nullopt;
}

void X11SpareKeyCodes::lend(const std::vector<KeySym>& syms, X11KeyTable& table) {
  std::vector<KeySym> wanted;
  std::set<KeyCode> kept;  // lent to a symbol of this batch already
  for (KeySym sym : syms) {
    if (auto code = lentTo(sym)) {
      kept.insert(*code);
    } else if (std::find(wanted.begin(), wanted.end(), sym) == wanted.end()) {
      wanted.push_back(sym);
    }
  }
  if (wanted.empty()) return;
  // The spares unused longest, those whose last key was read first.
  std::vector<KeyCode> free;
  for (KeyCode code : usable()) {
    if (!kept.count(code)) free.push_back(code);
  }
  std::sort(free.begin(), free.end(), [&](KeyCode a, KeyCode b) {
    const bool aUnread = unread_.count(a), bUnread = unread_.count(b);
    if (aUnread != bUnread) return !aUnread;
    return used_[a] < used_[b];
  });
  if (free.size() > wanted.size()) free.resize(wanted.size());
  if (free.empty()) return;
  // A code whose key may be unread is not bound anew before it is read;
  // and no map changes while keys are on their way: a plain Xlib program
  // fetches its map when it reads its first key, and selects the notices of
  // changes only after that fetch, so a change made meanwhile never reaches
  // it.
  const bool wrapped = std::any_of(free.begin(), free.end(), [&](KeyCode code) { return unread_.count(code) > 0; });
  if (wrapped) ++rounds_;
  if (wrapped || posted_ > 0) awaitRead();
  for (size_t i = 0; i < free.size(); ++i) {
    // The same symbol at every level of one group: the server's rule for
    // groups a key lacks makes it type that symbol in every group.
    KeySym bound[width] = {wanted[i], wanted[i]};
    XChangeKeyboardMapping(display_, free[i], width, bound, 1);
    table.holdOnly(free[i], wanted[i]);
    lent_[free[i]] = wanted[i];
  }
  record();
  XFlush(display_);
}

void X11SpareKeyCodes::giveBack(bool waitForReader) {
  if (lent_.empty()) return;
  if (waitForReader && !unread_.empty()) awaitRead();
  XSync(display_, False);
  KeySym empty[width] = {NoSymbol, NoSymbol};
  for (auto& [code, sym] : lent_) XChangeKeyboardMapping(display_, code, width, empty, 1);
  lent_.clear();
  unread_.clear();
  record();
}

void X11SpareKeyCodes::record() {
  const Window root = DefaultRootWindow(display_);
  if (lent_.empty()) {
    XDeleteProperty(display_, root, recordName_);
    return;
  }
  std::vector<long> values;
  for (auto& [code, sym] : lent_) {
    values.push_back(long(code));
    values.push_back(long(sym));
  }
  XChangeProperty(display_, root, recordName_, XA_INTEGER, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

// Waits until the program in front has read every key and notice sent so
// far: the answer to a ping sent behind them. A program that takes no pings,
// or that was given up on, is given a pause instead. Then, where keys went
// out, until the input method has handled them (the program looks up what
// the method gives back only then).
void X11SpareKeyCodes::awaitRead() {
  XFlush(display_);
  const bool asked = ping_.send();
  const double pause = std::min(longestPause, readPause * double(1u << std::min(rounds_, 5u)));
  const double until = clock_->uptime() + (asked ? readPatience : pause);
  for (;;) {
    hooks_.pump();
    if (asked && !ping_.awaiting()) break;
    const double left = until - clock_->uptime();
    if (left <= 0) break;
    pollDisplay(left);
  }
  if (asked && ping_.awaiting()) {
    tavrin::Log::info("input: the program in front did not read its keys in time; it is no longer waited for");
    ping_.giveUp();
  }
  if (posted_ > 0 && hooks_.handled) hooks_.handled(posted_);
  unread_.clear();
  posted_ = 0;
}

void X11SpareKeyCodes::pollDisplay(double seconds) {
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  ::poll(&fd, 1, std::max(1, int(std::ceil(seconds * 1000))));
}

}  // namespace platform::linux
