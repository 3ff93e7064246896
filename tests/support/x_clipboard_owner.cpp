#include "tests/support/x_clipboard_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
// Last: Xlib's macros would rename words in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavrin::test {

namespace {

using Clock = std::chrono::steady_clock;

// One incremental transfer under way.
struct Transfer {
  Window requestor = 0;
  Atom property = 0;
  Atom type = 0;
  std::string bytes;
  size_t offset = 0;
  // The requestor deleted the last step: the next one is due at `due`.
  bool asked = false;
  Clock::time_point due{};
};

}  // namespace

struct XClipboardOwner::State {
  Script script;
  Display* x = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, incr = 0;
  std::map<Atom, std::string> offers;
  bool owns = false;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::atomic<bool> stopping = false;
  std::atomic<bool> answering = false;
  std::atomic<size_t> sent = 0;
  mutable std::mutex mutex;
  std::map<std::string, int> asked;  // under mutex
  std::vector<std::string> toKeep;   // under mutex
  std::vector<XSelectionRequestEvent> held;
  std::vector<Transfer> transfers;

  void poke() { [[maybe_unused]] auto written = ::write(wake[1], "x", 1); }

  void notify(const XSelectionRequestEvent& request, Atom property) {
    XEvent event{};
    event.xselection.type = SelectionNotify;
    event.xselection.display = request.display;
    event.xselection.requestor = request.requestor;
    event.xselection.selection = request.selection;
    event.xselection.target = request.target;
    event.xselection.property = property;
    event.xselection.time = request.time;
    XSendEvent(x, request.requestor, False, NoEventMask, &event);
  }

  void send(const XSelectionRequestEvent& request, Atom property, const std::string& bytes) {
    if (script.step == 0) {
      XChangeProperty(x, request.requestor, property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      sent += bytes.size();
      notify(request, property);
      return;
    }
    XSelectInput(x, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(script.announce.value_or(static_cast<uint32_t>(bytes.size())));
    XChangeProperty(x, request.requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    notify(request, property);
    transfers.push_back({request.requestor, property, request.target, bytes, 0, false, {}});
  }

  void reply(const XSelectionRequestEvent& request) {
    const Atom property = request.property == None ? request.target : request.property;
    char* name = XGetAtomName(x, request.target);
    const std::string target = name ? name : "";
    if (name) XFree(name);
    {
      std::lock_guard lock(mutex);
      ++asked[target];
    }
    if (target == "SAVE_TARGETS" && request.property != None) keepList(request);
    if (script.silent) return;
    if (request.target == targets) {
      std::vector<Atom> list{targets};
      for (const auto& offer : offers) list.push_back(offer.first);
      XChangeProperty(x, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
      notify(request, property);
      return;
    }
    const auto offer = offers.find(request.target);
    if (offer == offers.end()) return notify(request, None);
    if (script.holding && !answering) {
      held.push_back(request);
      return;
    }
    send(request, property, offer->second);
  }

  // The targets a clipboard owner named in its ask to keep its copy.
  void keepList(const XSelectionRequestEvent& request) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(x, request.requestor, request.property, 0, 4096, False, XA_ATOM, &type, &format, &count,
                           &left, &data) == Success &&
        type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) {
        char* atomName = XGetAtomName(x, atoms[i]);
        names.emplace_back(atomName ? atomName : "");
        if (atomName) XFree(atomName);
      }
    }
    if (data) XFree(data);
    std::lock_guard lock(mutex);
    toKeep = std::move(names);
  }

  // Writes the steps that are due; the milliseconds until the next one.
  int step() {
    const auto now = Clock::now();
    int wait = 1000;
    for (auto it = transfers.begin(); it != transfers.end();) {
      if (!it->asked) {
        ++it;
        continue;
      }
      if (it->due > now) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->due - now).count();
        wait = std::min<int>(wait, static_cast<int>(left) + 1);
        ++it;
        continue;
      }
      const size_t length = std::min(script.step, it->bytes.size() - it->offset);
      XChangeProperty(x, it->requestor, it->property, it->type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(it->bytes.data() + it->offset), static_cast<int>(length));
      it->offset += length;
      sent += length;
      it->asked = false;
      // The empty step ends it.
      if (length == 0)
        it = transfers.erase(it);
      else
        ++it;
    }
    return wait;
  }

  void run() {
    while (!stopping) {
      while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == SelectionRequest) {
          reply(event.xselectionrequest);
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
          for (auto& transfer : transfers) {
            if (transfer.requestor != event.xproperty.window || transfer.property != event.xproperty.atom) continue;
            transfer.asked = true;
            transfer.due = Clock::now() + std::chrono::milliseconds(script.pauseMs);
          }
        }
      }
      if (answering && !held.empty()) {
        for (const auto& request : held) {
          const Atom property = request.property == None ? request.target : request.property;
          send(request, property, offers[request.target]);
        }
        held.clear();
      }
      const int wait = step();
      XFlush(x);
      pollfd watched[2] = {{ConnectionNumber(x), POLLIN, 0}, {wake[0], POLLIN, 0}};
      ::poll(watched, 2, wait);
      if (watched[1].revents & POLLIN) {
        char drained[16];
        [[maybe_unused]] auto got = ::read(wake[0], drained, sizeof drained);
      }
    }
  }
};

XClipboardOwner::XClipboardOwner(const std::string& display, Script script) : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.script = std::move(script);
  s.x = XOpenDisplay(display.c_str());
  if (!s.x || ::pipe2(s.wake, O_CLOEXEC) != 0) return;
  s.window = XCreateSimpleWindow(s.x, DefaultRootWindow(s.x), 0, 0, 1, 1, 0, 0, 0);
  s.clipboard = XInternAtom(s.x, s.script.selection.c_str(), False);
  s.targets = XInternAtom(s.x, "TARGETS", False);
  s.incr = XInternAtom(s.x, "INCR", False);
  for (const auto& [name, bytes] : s.script.offers) s.offers.emplace(XInternAtom(s.x, name.c_str(), False), bytes);
  XSetSelectionOwner(s.x, s.clipboard, s.window, CurrentTime);
  s.owns = XGetSelectionOwner(s.x, s.clipboard) == s.window;
  XFlush(s.x);
  s.thread = std::thread([&s] { s.run(); });
}

XClipboardOwner::~XClipboardOwner() {
  auto& s = *state_;
  if (s.thread.joinable()) {
    s.stopping = true;
    s.poke();
    s.thread.join();
  }
  if (s.x) XCloseDisplay(s.x);
  for (int fd : s.wake)
    if (fd >= 0) ::close(fd);
}

bool XClipboardOwner::owns() const { return state_->owns; }

int XClipboardOwner::asked(const std::string& target) const {
  std::lock_guard lock(state_->mutex);
  const auto found = state_->asked.find(target);
  return found == state_->asked.end() ? 0 : found->second;
}

size_t XClipboardOwner::sent() const { return state_->sent; }

std::vector<std::string> XClipboardOwner::toKeep() const {
  std::lock_guard lock(state_->mutex);
  return state_->toKeep;
}

void XClipboardOwner::answer() {
  state_->answering = true;
  state_->poke();
}

}  // namespace tavrin::test
