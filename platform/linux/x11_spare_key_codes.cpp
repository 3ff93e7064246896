#include "platform/linux/x11_spare_key_codes.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"

namespace platform::linux {

X11SpareKeyCodes::X11SpareKeyCodes(Display* display, X11FocusPing& ping, tavrin::ClockPtr clock, Hooks hooks)
    : display_(display), ping_(ping), clock_(std::move(clock)), hooks_(std::move(hooks)) {}

void X11SpareKeyCodes::follow(const X11KeyTable& table) {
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

void X11SpareKeyCodes::typedOn(KeyCode code) {
  if (!lent_.count(code)) return;
  unread_.insert(code);
  used_[code] = ++uses_;
}

std::optional<KeyCode> X11SpareKeyCodes::lentTo(KeySym sym) {
  for (auto& [code, lentSym] : lent_) {
    if (lentSym != sym) continue;
    typedOn(code);
    return code;
  }
  return std::nullopt;
}

std::optional<KeyCode> X11SpareKeyCodes::lend(KeySym sym, X11KeyTable& table) {
  auto code = toLend();
  if (!code) return std::nullopt;
  // The same symbol at every level of one group: the server's rule for
  // groups a key lacks makes it type that symbol in every group.
  KeySym syms[width] = {sym, sym};
  XChangeKeyboardMapping(display_, *code, width, syms, 1);
  table.holdOnly(*code, sym);
  lent_[*code] = sym;
  typedOn(*code);
  return code;
}

void X11SpareKeyCodes::giveBack() {
  if (lent_.empty()) return;
  XSync(display_, False);
  KeySym empty[width] = {NoSymbol, NoSymbol};
  for (auto& [code, sym] : lent_) XChangeKeyboardMapping(display_, code, width, empty, 1);
  lent_.clear();
}

// The spare unused longest whose last key the program in front has read;
// when every one may still be unread, after the proof that they were.
std::optional<KeyCode> X11SpareKeyCodes::toLend() {
  auto oldest = [&](bool readOnly) {
    std::optional<KeyCode> best;
    for (KeyCode code : spares_) {
      if (hooks_.held(code) || (readOnly && unread_.count(code))) continue;
      if (!best || used_[code] < used_[*best]) best = code;
    }
    return best;
  };
  if (auto code = oldest(true)) return code;
  if (!oldest(false)) return std::nullopt;
  awaitRead();
  return oldest(false);
}

// Waits until the program in front has read every key posted so far: the
// answer to a ping sent behind them. A program that takes no pings, or that
// was given up on, is given a short pause instead.
void X11SpareKeyCodes::awaitRead() {
  XFlush(display_);
  const bool asked = ping_.send();
  const double until = clock_->uptime() + (asked ? readPatience : readPause);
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
  unread_.clear();
}

void X11SpareKeyCodes::pollDisplay(double seconds) {
  pollfd fd{ConnectionNumber(display_), POLLIN, 0};
  ::poll(&fd, 1, std::max(1, int(std::ceil(seconds * 1000))));
}

}  // namespace platform::linux
