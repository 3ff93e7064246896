#include "platform/linux/x11_pasteboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <deque>
#include <map>
#include <unordered_map>

#include "platform/linux/x11_clipboard_reader.h"
#include "platform/linux/x11_errors.h"
#include "platform/pasteboard_mime.h"

namespace platform::linux {

namespace {

using Clock = std::chrono::steady_clock;

// Whether server time `a` comes after `b` (both wrap at 32 bits).
bool later(unsigned long a, unsigned long b) { return static_cast<int32_t>(static_cast<uint32_t>(a - b)) > 0; }

// The text as Latin-1, for programs that ask for X's oldest text target; a
// character it has no place for becomes '?'.
tavrin::Bytes latin1Of(const tavrin::Bytes& utf8) {
  tavrin::Bytes latin1;
  latin1.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = utf8[i];
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
    if (i + length > utf8.size()) length = 1;
    uint32_t point = lead;
    if (length == 2) point = ((lead & 0x1fu) << 6) | (utf8[i + 1] & 0x3fu);
    latin1.push_back(length == 1 && lead < 0x80     ? lead
                     : point <= 0xff && length == 2 ? static_cast<uint8_t>(point)
                                                    : '?');
    i += length;
  }
  return latin1;
}

// A file's URL as programs take it from the clipboard: every byte but the
// unreserved ones and the slashes percent-encoded, ended by CR LF.
tavrin::Bytes fileURLOf(const std::filesystem::path& file) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 0xf]);
    }
  }
  url += "\r\n";
  return tavrin::Bytes(url.begin(), url.end());
}

std::chrono::milliseconds until(Clock::time_point when) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()));
}

Clock::duration secondsOf(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::optional<tavrin::Bytes> X11Pasteboard::Offer::find(const std::string& type) const {
  for (const auto& [word, bytes] : entries)
    if (word == type) return *bytes;
  return std::nullopt;
}

// Everything of the X connection: used by the thread alone once it runs.
struct X11Pasteboard::Server {
  // One target of our copy: what a program asks for and what it gets.
  struct Target {
    enum class Kind { bytes, latin1, hint };
    Atom target = None;
    Atom type = None;
    Kind kind = Kind::bytes;
    std::shared_ptr<const tavrin::Bytes> bytes;
  };
  // One incremental transfer under way.
  struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    std::shared_ptr<const tavrin::Bytes> bytes;
    size_t offset = 0;
    // The requestor deleted the last step: the next one is due.
    bool asked = false;
    Clock::time_point lastStep;
  };

  Display* x = nullptr;
  Window window = None;
  Atom clipboard = None, targets = None, timestamp = None, incr = None, utf8 = None, text = None, textPlain = None,
       textUtf8 = None, hint = None, png = None, stamp = None, manager = None, saveTargets = None, saved = None;
  int xfixesEvent = -1;
  int wake = -1;
  size_t chunk = 1 << 18;

  // The thread's own state.
  bool owning = false;
  unsigned long claimTime = 0;
  // A server time asked for, to claim the clipboard for that copy with.
  bool stampAsked = false;
  uint64_t stampFor = 0;
  std::shared_ptr<const Offer> offered;
  std::vector<Target> offeredTargets;
  std::map<std::string, Atom> atoms;
  std::deque<XSelectionRequestEvent> waiting;
  // The clipboard manager's requests while it keeps our copy: answered
  // before the others, in the order asked.
  std::deque<XSelectionRequestEvent> managerWaiting;
  // Requests waiting per window, and those refused at once since the
  // counts were last handed over: a flood is taken in cheaply, one event at
  // a time.
  std::unordered_map<Window, size_t> waitingFrom;
  uint64_t refused = 0;
  std::vector<Transfer> transfers;
  size_t transfersTold = 0;
  // Requests for the PNG of the copy of `generation`, being made: answered
  // once it is, refused at `until`.
  struct WaitingForPNG {
    XSelectionRequestEvent request;
    uint64_t generation = 0;
    Clock::time_point until;
  };
  std::deque<WaitingForPNG> waitingForPNG;
  double tokens = 0;
  Clock::time_point refilled = Clock::now();
  bool handingOver = false;
  Window managerWindow = None;
  Clock::time_point handOverDeadline;

  Atom atom(const std::string& name) {
    auto found = atoms.find(name);
    if (found != atoms.end()) return found->second;
    const Atom interned = XInternAtom(x, name.c_str(), False);
    atoms.emplace(name, interned);
    return interned;
  }

  void notify(const XSelectionRequestEvent& request, Atom property) {
    XEvent event{};
    event.xselection.type = SelectionNotify;
    event.xselection.display = x;
    event.xselection.requestor = request.requestor;
    event.xselection.selection = request.selection;
    event.xselection.target = request.target;
    event.xselection.property = property;
    event.xselection.time = request.time;
    XSendEvent(x, request.requestor, False, NoEventMask, &event);
  }

  // The targets of `offer`, made again only when the copy changed.
  const std::vector<Target>& targetsOf(const std::shared_ptr<const Offer>& offer) {
    if (offer == offered) return offeredTargets;
    offered = offer;
    offeredTargets.clear();
    if (!offer) return offeredTargets;
    const auto put = [&](Atom target, Atom type, Target::Kind kind, std::shared_ptr<const tavrin::Bytes> bytes) {
      for (const auto& known : offeredTargets)
        if (known.target == target) return;
      offeredTargets.push_back({target, type, kind, std::move(bytes)});
    };
    const bool plainGiven = std::any_of(offer->entries.begin(), offer->entries.end(),
                                        [](const auto& entry) { return entry.first == Pasteboard::plainText; });
    for (const auto& [word, bytes] : offer->entries) {
      if (word == Pasteboard::utf8Text) {
        put(utf8, utf8, Target::Kind::bytes, bytes);
        put(textUtf8, textUtf8, Target::Kind::bytes, bytes);
        put(text, utf8, Target::Kind::bytes, bytes);
        put(XA_STRING, XA_STRING, Target::Kind::latin1, bytes);
        if (!plainGiven) put(textPlain, textPlain, Target::Kind::bytes, bytes);
      } else if (word == Pasteboard::concealed) {
        put(hint, hint, Target::Kind::hint, bytes);
      } else {
        const Atom target = atom(mimeForPasteboardWord(word));
        put(target, target, Target::Kind::bytes, bytes);
      }
    }
    return offeredTargets;
  }

  // The bytes of one target; nothing when they cannot be made.
  static std::shared_ptr<const tavrin::Bytes> bytesOf(const Target& target) {
    switch (target.kind) {
      case Target::Kind::bytes:
        return target.bytes;
      case Target::Kind::latin1:
        return std::make_shared<const tavrin::Bytes>(latin1Of(*target.bytes));
      case Target::Kind::hint: {
        static const auto secret = std::make_shared<const tavrin::Bytes>(tavrin::Bytes{'s', 'e', 'c', 'r', 'e', 't'});
        return secret;
      }
    }
    return nullptr;
  }

  // Answers one request of a program: the copy's bytes, or a refusal.
  void answer(const XSelectionRequestEvent& request, const std::shared_ptr<const Offer>& offer, const Pace& pace) {
    // Programs of the oldest kind name no property: the target is theirs.
    const Atom property = request.property == None ? request.target : request.property;
    // A request from before our copy was made is for an older one.
    const bool current = owning && offer && request.owner == window && request.selection == clipboard &&
                         (request.time == CurrentTime || !later(claimTime, request.time));
    if (!current) return notify(request, None);
    const auto& list = targetsOf(offer);
    if (request.target == targets) {
      std::vector<Atom> names{targets, timestamp};
      for (const auto& target : list) names.push_back(target.target);
      XChangeProperty(x, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(names.data()), static_cast<int>(names.size()));
      return notify(request, property);
    }
    if (request.target == timestamp) {
      const long time = static_cast<long>(claimTime);
      XChangeProperty(x, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&time), 1);
      return notify(request, property);
    }
    const auto target =
        std::find_if(list.begin(), list.end(), [&](const Target& t) { return t.target == request.target; });
    if (target == list.end() && request.target == png && offer->pngSource) {
      // Its PNG is being made: the answer waits for it, a few at a time.
      if (waitingForPNG.size() >= pace.waitingForPNG) return notify(request, None);
      waitingForPNG.push_back({request, offer->generation, Clock::now() + secondsOf(pngWaitSeconds)});
      return;
    }
    const auto bytes = target == list.end() ? nullptr : bytesOf(*target);
    if (!bytes) return notify(request, None);
    if (bytes->size() <= chunk) {
      XChangeProperty(x, request.requestor, property, target->type, 8, PropModeReplace, bytes->data(),
                      static_cast<int>(bytes->size()));
      return notify(request, property);
    }
    // Too large for one property: in steps, a few transfers at a time.
    if (transfers.size() >= pace.transfers && !releaseStalled(pace)) return notify(request, None);
    XSelectInput(x, request.requestor, PropertyChangeMask);
    const long size = static_cast<long>(std::min<size_t>(bytes->size(), LONG_MAX));
    XChangeProperty(x, request.requestor, property, incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back({request.requestor, property, target->type, bytes, 0, false, Clock::now()});
    notify(request, property);
  }

  // Answers the requests that waited for a PNG, once it is made or nothing
  // comes of it; refuses those for an older copy, and those whose time ran
  // out (all of them with `ending`).
  void answerWaitingForPNG(const std::shared_ptr<const Offer>& offer, const Pace& pace, bool ending) {
    const auto now = Clock::now();
    for (auto it = waitingForPNG.begin(); it != waitingForPNG.end();) {
      const bool sameCopy = offer && offer->generation == it->generation;
      if (sameCopy && offer->pngSource && now < it->until && !ending) {
        ++it;
        continue;
      }
      const auto request = it->request;
      it = waitingForPNG.erase(it);
      if (sameCopy && !offer->pngSource && !ending)
        answer(request, offer, pace);
      else
        notify(request, None);
    }
  }

  // Gives the place of the transfer whose requestor has kept us waiting
  // longest to a new one, when that has been for `stalledSeconds`.
  bool releaseStalled(const Pace& pace) {
    const auto stalled = std::min_element(transfers.begin(), transfers.end(), [](const auto& a, const auto& b) {
      // Steps owed by us are no stall of the requestor's.
      return !a.asked && (b.asked || a.lastStep < b.lastStep);
    });
    if (stalled == transfers.end() || stalled->asked ||
        Clock::now() - stalled->lastStep < secondsOf(pace.stalledSeconds))
      return false;
    const Window requestor = stalled->requestor;
    transfers.erase(stalled);
    forget(requestor);
    return true;
  }

  // Stops watching a requestor's window once no transfer goes to it.
  void forget(Window requestor) {
    for (const auto& transfer : transfers)
      if (transfer.requestor == requestor) return;
    XSelectInput(x, requestor, NoEventMask);
  }

  // Writes the next step of a transfer whose requestor asked for it; an
  // empty step ends it.
  void step(Transfer& transfer) {
    const size_t length = std::min(chunk, transfer.bytes->size() - transfer.offset);
    XChangeProperty(x, transfer.requestor, transfer.property, transfer.type, 8, PropModeReplace,
                    transfer.bytes->data() + transfer.offset, static_cast<int>(length));
    transfer.offset += length;
    transfer.asked = false;
    transfer.lastStep = Clock::now();
    if (length == 0) transfer.bytes.reset();
  }
};

X11Pasteboard::MakePNG X11Pasteboard::pngsBy(std::shared_ptr<platform::ImageCodec> codec) {
  return [codec = std::move(codec)](const tavrin::Bytes& picture, std::stop_token stop) {
    return codec->png(picture, maxPNGPixels, std::move(stop));
  };
}

std::shared_ptr<X11Pasteboard> X11Pasteboard::open(Setup setup) {
  noteXErrors();
  if (!setup.reader) setup.reader = X11ClipboardReader::open(setup.display, {.step = 0.5, .whole = 2});
  Display* x = XOpenDisplay(setup.display.empty() ? nullptr : setup.display.c_str());
  if (!x) return nullptr;
  auto server = std::make_unique<Server>();
  auto& s = *server;
  s.x = x;
  // Never mapped: it only owns the clipboard and receives answers.
  s.window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(x, s.window, PropertyChangeMask);
  s.clipboard = XInternAtom(x, "CLIPBOARD", False);
  s.targets = XInternAtom(x, "TARGETS", False);
  s.timestamp = XInternAtom(x, "TIMESTAMP", False);
  s.incr = XInternAtom(x, "INCR", False);
  s.utf8 = XInternAtom(x, "UTF8_STRING", False);
  s.text = XInternAtom(x, "TEXT", False);
  s.textPlain = XInternAtom(x, "text/plain", False);
  s.textUtf8 = XInternAtom(x, "text/plain;charset=utf-8", False);
  s.hint = XInternAtom(x, mimeForPasteboardWord(Pasteboard::concealed).c_str(), False);
  s.png = XInternAtom(x, "image/png", False);
  s.stamp = XInternAtom(x, "TAVRIN_CLIPBOARD_CLAIM", False);
  s.manager = XInternAtom(x, "CLIPBOARD_MANAGER", False);
  s.saveTargets = XInternAtom(x, "SAVE_TARGETS", False);
  s.saved = XInternAtom(x, "TAVRIN_CLIPBOARD_SAVED", False);
  // One property of a request at most, with room for the request itself.
  s.chunk = std::min<size_t>(size_t{1} << 18, static_cast<size_t>(XMaxRequestSize(x)) * 4 - 256);
  int errorBase = 0;
  if (XFixesQueryExtension(x, &s.xfixesEvent, &errorBase)) {
    XFixesSelectSelectionInput(x, s.window, s.clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
  } else {
    s.xfixesEvent = -1;
  }
  s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  XFlush(x);
  auto board = std::shared_ptr<X11Pasteboard>(new X11Pasteboard(std::move(setup)));
  board->server_ = std::move(server);
  board->server_->tokens = board->setup_.pace.burst;
  board->thread_ = std::thread([raw = board.get()] { raw->run(); });
  if (board->setup_.png)
    board->pngMaker_ = std::jthread([raw = board.get()](std::stop_token ending) { raw->makePNGs(std::move(ending)); });
  return board;
}

X11Pasteboard::X11Pasteboard(Setup setup) : setup_(std::move(setup)) {}

X11Pasteboard::~X11Pasteboard() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // A picture being made is given up at once.
    pngStop_.request_stop();
  }
  if (pngMaker_.joinable()) {
    pngMaker_.request_stop();
    pngMaker_.join();
  }
  wake();
  if (thread_.joinable()) thread_.join();
  auto& s = *server_;
  // Our copy goes with the window.
  XDestroyWindow(s.x, s.window);
  XCloseDisplay(s.x);
  if (s.wake >= 0) ::close(s.wake);
}

void X11Pasteboard::wake() {
  const uint64_t one = 1;
  if (server_ && server_->wake >= 0) {
    [[maybe_unused]] auto written = ::write(server_->wake, &one, sizeof one);
  }
}

void X11Pasteboard::run() {
  auto& s = *server_;
  const auto& pace = setup_.pace;
  // Under mutex_: another program's copy (or none) now on the clipboard.
  const auto lost = [this] {
    ours_ = false;
    if (raisedSinceRead_) return;
    raisedSinceRead_ = true;
    ++count_;
  };
  const auto handedOver = [&](HandOver outcome) {
    s.handingOver = false;
    std::lock_guard lock(mutex_);
    handOverResult_ = outcome;
    changed_.notify_all();
  };
  const auto claim = [&](unsigned long time, uint64_t generation) {
    XSetSelectionOwner(s.x, s.clipboard, s.window, time);
    s.owning = XGetSelectionOwner(s.x, s.clipboard) == s.window;
    if (s.owning) s.claimTime = time;
    std::lock_guard lock(mutex_);
    if (s.owning) {
      claimed_ = generation;
    } else if (generation == generation_) {
      lost();
    }
    changed_.notify_all();
  };
  const auto handle = [&](XEvent& event) {
    if (s.xfixesEvent >= 0 && event.type == s.xfixesEvent + XFixesSelectionNotify) {
      const auto& owner = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (owner.selection != s.clipboard || owner.owner == s.window) return;
      // Our claim to come takes over from it; a change no later than our
      // last claim is past news, or our own giving up.
      if (s.stampAsked || (s.claimTime != 0 && !later(owner.selection_timestamp, s.claimTime))) return;
      s.owning = false;
      std::lock_guard lock(mutex_);
      lost();
      return;
    }
    switch (event.type) {
      case PropertyNotify:
        if (event.xproperty.window == s.window && event.xproperty.atom == s.stamp && s.stampAsked) {
          s.stampAsked = false;
          claim(event.xproperty.time, s.stampFor);
        } else if (event.xproperty.state == PropertyDelete) {
          for (auto& transfer : s.transfers)
            if (transfer.requestor == event.xproperty.window && transfer.property == event.xproperty.atom)
              transfer.asked = true;
        }
        return;
      case SelectionClear:
        if (event.xselectionclear.selection != s.clipboard) return;
        s.owning = false;
        if (s.xfixesEvent < 0) {
          std::lock_guard lock(mutex_);
          lost();
        }
        return;
      case SelectionNotify:
        if (s.handingOver && event.xselection.requestor == s.window && event.xselection.selection == s.manager)
          handedOver(HandOver::answered);
        return;
      case SelectionRequest: {
        const auto& request = event.xselectionrequest;
        // The manager keeping our copy goes ahead of every other program,
        // which cannot fill its turn, but waits no more than any of them.
        const bool manager = s.handingOver && request.requestor == s.managerWindow;
        auto& fromWindow = s.waitingFrom[request.requestor];
        if ((!manager && s.waiting.size() >= pace.waiting) || fromWindow >= pace.waitingPerWindow) {
          if (fromWindow == 0) s.waitingFrom.erase(request.requestor);
          // No place to wait: told at once, so that the program goes on
          // (or asks again) rather than waiting for its own time-out.
          s.notify(request, None);
          ++s.refused;
          return;
        }
        ++fromWindow;
        (manager ? s.managerWaiting : s.waiting).push_back(request);
        return;
      }
      default:
        return;
    }
  };

  for (;;) {
    std::shared_ptr<const Offer> offer;
    uint64_t generation = 0;
    std::optional<double> handOverAsked;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      generation = generation_;
      if (ours_) offer = offer_;
      handOverAsked = std::exchange(handOverAsked_, std::nullopt);
    }
    clearXError();
    // A new copy of ours: the clipboard is claimed with a time of the
    // server's, which a property append gives.
    bool claimPending = false;
    Clock::time_point settled;
    {
      std::lock_guard lock(mutex_);
      settled = lastWrite_ + secondsOf(settleSeconds);
      claimPending = ours_ && claimed_ != generation;
    }
    const bool claimDue = claimPending && Clock::now() >= settled;
    if (claimDue && !(s.stampAsked && s.stampFor == generation)) {
      s.stampAsked = true;
      s.stampFor = generation;
      XChangeProperty(s.x, s.window, s.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    }
    if (handOverAsked) {
      const Window managerWindow = s.owning ? XGetSelectionOwner(s.x, s.manager) : None;
      if (!s.owning) {
        handedOver(HandOver::nothingOwned);
      } else if (managerWindow == None) {
        handedOver(HandOver::noManager);
      } else {
        s.handingOver = true;
        s.managerWindow = managerWindow;
        s.handOverDeadline = Clock::now() + secondsOf(*handOverAsked);
        // The targets to keep, named in the ask as the manager reads them.
        std::vector<Atom> kept;
        for (const auto& target : s.targetsOf(offer)) kept.push_back(target.target);
        XChangeProperty(s.x, s.window, s.saved, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
        XConvertSelection(s.x, s.manager, s.saveTargets, s.saved, s.window, CurrentTime);
        std::lock_guard lock(mutex_);
        managerAsked_ = true;
      }
    }
    // Events already read come first; a flood is taken a bounded number at
    // a time, so the rest of the turn still comes.
    // What Xlib has read comes without a system call; the socket is read
    // (in one large read) only once that is taken.
    for (int taken = 0; taken < 4096 && (XEventsQueued(s.x, QueuedAlready) > 0 || XPending(s.x) > 0); ++taken) {
      XEvent event;
      XNextEvent(s.x, &event);
      handle(event);
    }
    // Answers at our pace.
    const auto now = Clock::now();
    s.tokens =
        std::min(pace.burst, s.tokens + std::chrono::duration<double>(now - s.refilled).count() * pace.perSecond);
    s.refilled = now;
    uint64_t answered = 0;
    while (s.tokens >= 1 && !(s.waiting.empty() && s.managerWaiting.empty())) {
      auto& queue = s.managerWaiting.empty() ? s.waiting : s.managerWaiting;
      const auto request = queue.front();
      queue.pop_front();
      if (auto from = s.waitingFrom.find(request.requestor); from != s.waitingFrom.end() && --from->second == 0)
        s.waitingFrom.erase(from);
      s.answer(request, offer, pace);
      s.tokens -= 1;
      ++answered;
    }
    for (auto& transfer : s.transfers) {
      if (!transfer.asked || s.tokens < 1) continue;
      s.step(transfer);
      s.tokens -= 1;
    }
    s.answerWaitingForPNG(offer, pace, false);
    // Ended, or left by a requestor that stopped taking steps.
    for (auto it = s.transfers.begin(); it != s.transfers.end();) {
      if (it->bytes && now - it->lastStep < secondsOf(pace.stepSeconds)) {
        ++it;
        continue;
      }
      const Window requestor = it->requestor;
      it = s.transfers.erase(it);
      s.forget(requestor);
    }
    if (s.handingOver && now >= s.handOverDeadline) {
      // Given up: nothing of ours is left on the clipboard to wait for.
      XSetSelectionOwner(s.x, s.clipboard, None, s.claimTime);
      s.owning = false;
      {
        std::lock_guard lock(mutex_);
        lost();
      }
      handedOver(HandOver::noAnswer);
    }
    if (answered > 0 || s.refused > 0 || s.transfers.size() != s.transfersTold) {
      std::lock_guard lock(mutex_);
      counts_.answered += answered;
      counts_.refused += std::exchange(s.refused, 0);
      counts_.transfers = s.transfersTold = s.transfers.size();
    }
    XFlush(s.x);

    // Sleeps until the X server or the main thread says something, the
    // next answer is due, or a transfer or the hand-over runs out.
    Clock::time_point next = now + std::chrono::seconds(1);
    const bool answersWaiting =
        !s.waiting.empty() || !s.managerWaiting.empty() ||
        std::any_of(s.transfers.begin(), s.transfers.end(), [](const auto& t) { return t.asked; });
    if (answersWaiting) next = std::min(next, now + secondsOf((1 - std::min(s.tokens, 1.0)) / pace.perSecond));
    for (const auto& transfer : s.transfers) next = std::min(next, transfer.lastStep + secondsOf(pace.stepSeconds));
    if (s.handingOver) next = std::min(next, s.handOverDeadline);
    for (const auto& waiting : s.waitingForPNG) next = std::min(next, waiting.until);
    if (claimPending && !claimDue) next = std::min(next, settled);
    int timeout = static_cast<int>(std::min<long long>(until(next).count(), INT_MAX));
    if (answersWaiting) timeout = std::max(timeout, 1);
    if (XEventsQueued(s.x, QueuedAlready) > 0) timeout = 0;
    pollfd watched[2] = {{ConnectionNumber(s.x), POLLIN, 0}, {s.wake, POLLIN, 0}};
    ::poll(watched, s.wake >= 0 ? 2 : 1, timeout);
    if (watched[1].revents & POLLIN) {
      uint64_t drained = 0;
      [[maybe_unused]] auto got = ::read(s.wake, &drained, sizeof drained);
    }
  }
  // Our copy goes with us: from here on the server itself refuses whoever
  // asks, and a program still waiting for its turn or for a PNG, or whose
  // request came meanwhile, is told now, not left to its time-out.
  if (s.owning) XSetSelectionOwner(s.x, s.clipboard, None, s.claimTime);
  XSync(s.x, False);
  for (int taken = 0; taken < 4096 && (XEventsQueued(s.x, QueuedAlready) > 0 || XPending(s.x) > 0); ++taken) {
    XEvent event;
    XNextEvent(s.x, &event);
    if (event.type == SelectionRequest) s.waiting.push_back(event.xselectionrequest);
  }
  for (auto* queue : {&s.managerWaiting, &s.waiting})
    for (const auto& request : *queue) s.notify(request, None);
  s.answerWaitingForPNG(nullptr, pace, true);
  XFlush(s.x);
}

void X11Pasteboard::makePNGs(std::stop_token ending) {
  const std::string word = pasteboardWordForMime("image/png");
  for (;;) {
    std::shared_ptr<const tavrin::Bytes> picture;
    std::stop_token stop;
    {
      std::unique_lock lock(mutex_);
      if (!pngAsked_.wait(lock, ending, [this] { return pngWanted_ != nullptr; })) return;
      picture = std::exchange(pngWanted_, nullptr);
      stop = pngStop_.get_token();
    }
    auto made = setup_.png(*picture, stop);
    {
      std::lock_guard lock(mutex_);
      // Only the copy that still waits for this picture's PNG takes it.
      if (!ours_ || offer_->pngSource != picture) continue;
      auto offer = std::make_shared<Offer>(*offer_);
      offer->pngSource.reset();
      if (made && !made->empty() && !offer->find(word))
        offer->entries.emplace_back(word, std::make_shared<const tavrin::Bytes>(std::move(*made)));
      offer_ = std::move(offer);
    }
    wake();
  }
}

void X11Pasteboard::startCopy() {
  // A picture's PNG being made is for an older copy.
  pngWanted_.reset();
  pngStop_.request_stop();
  pngStop_ = std::stop_source();
  ours_ = true;
  lastWrite_ = Clock::now();
  ++count_;
  auto offer = std::make_shared<Offer>();
  offer->generation = ++generation_;
  offer_ = std::move(offer);
}

int64_t X11Pasteboard::changeCount() {
  std::lock_guard lock(mutex_);
  raisedSinceRead_ = false;
  return count_;
}

std::vector<std::string> X11Pasteboard::types() {
  std::shared_ptr<const Offer> offer;
  {
    std::lock_guard lock(mutex_);
    if (ours_) offer = offer_;
  }
  if (!offer) {
    if (!setup_.reader) return {};
    return setup_.reader->types().value_or(std::vector<std::string>{});
  }
  std::vector<std::string> words;
  for (const auto& entry : offer->entries) words.push_back(entry.first);
  return words;
}

std::optional<std::string> X11Pasteboard::string() {
  std::shared_ptr<const Offer> offer;
  {
    std::lock_guard lock(mutex_);
    if (ours_) offer = offer_;
  }
  std::optional<tavrin::Bytes> bytes;
  if (offer) {
    bytes = offer->find(std::string(utf8Text));
    if (!bytes) bytes = offer->find(std::string(plainText));
  } else if (setup_.reader) {
    // One list and the bytes of that same copy.
    const auto types = setup_.reader->types();
    const auto lists = [&](std::string_view type) {
      return types && std::find(types->begin(), types->end(), type) != types->end();
    };
    const auto type = lists(utf8Text) ? utf8Text : plainText;
    if (lists(type)) bytes = setup_.reader->read(std::string(type), maxForeignBytes);
  }
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<tavrin::Bytes> X11Pasteboard::data(const std::string& type) {
  std::shared_ptr<const Offer> offer;
  {
    std::lock_guard lock(mutex_);
    if (ours_) offer = offer_;
  }
  if (!offer) {
    // The reader gives the bytes of the copy its last list came from.
    if (!setup_.reader || !setup_.reader->types()) return std::nullopt;
    return setup_.reader->read(type, maxForeignBytes);
  }
  return offer->find(type);
}

void X11Pasteboard::clear() {
  {
    std::lock_guard lock(mutex_);
    startCopy();
  }
  wake();
}

bool X11Pasteboard::add(const std::string& type, std::shared_ptr<const tavrin::Bytes> bytes,
                        std::shared_ptr<const tavrin::Bytes> pngSource) {
  {
    std::lock_guard lock(mutex_);
    if (!ours_) startCopy();
    // A new copy object each time: the thread may be answering from the
    // one before.
    auto offer = std::make_shared<Offer>(*offer_);
    auto found = std::find_if(offer->entries.begin(), offer->entries.end(),
                              [&](const auto& entry) { return entry.first == type; });
    if (found != offer->entries.end())
      found->second = std::move(bytes);
    else
      offer->entries.emplace_back(type, std::move(bytes));
    if (pngSource) {
      // The newest picture's PNG only.
      pngStop_.request_stop();
      pngStop_ = std::stop_source();
      pngWanted_ = pngSource;
      offer->pngSource = std::move(pngSource);
      pngAsked_.notify_one();
    }
    offer_ = std::move(offer);
    lastWrite_ = Clock::now();
  }
  wake();
  return true;
}

bool X11Pasteboard::add(const std::string& type, tavrin::Bytes bytes) {
  return add(type, std::make_shared<const tavrin::Bytes>(std::move(bytes)), nullptr);
}

bool X11Pasteboard::setString(const std::string& text) {
  return add(std::string(utf8Text), tavrin::Bytes(text.begin(), text.end()));
}

bool X11Pasteboard::setData(const std::string& type, const tavrin::Bytes& bytes) { return add(type, bytes); }

bool X11Pasteboard::writePicture(const tavrin::Bytes& bytes, const std::string& type) {
  auto shared = std::make_shared<const tavrin::Bytes>(bytes);
  // A PNG is what every program here takes: a picture that is no PNG is
  // also offered as one once it is made.
  const bool png = type == pasteboardWordForMime("image/png");
  return add(type, shared, png || !setup_.png ? nullptr : shared);
}

bool X11Pasteboard::writeFileURL(const std::filesystem::path& file) {
  return add(std::string(fileURL), fileURLOf(file));
}

void X11Pasteboard::askHandOver(double seconds) {
  {
    std::lock_guard lock(mutex_);
    if (handOverOpen_) return;
    handOverOpen_ = true;
    handOverResult_.reset();
    handOverAsked_ = seconds;
    managerAsked_ = false;
    // The thread ends the wait at `seconds`; the margin covers a slow turn
    // of a thread on a loaded machine.
    handOverEnds_ = Clock::now() + secondsOf(seconds + 0.5);
  }
  wake();
}

X11Pasteboard::HandOver X11Pasteboard::handOver(double seconds) {
  askHandOver(seconds);
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, handOverEnds_, [this] { return handOverResult_.has_value(); });
  handOverOpen_ = false;
  return handOverResult_.value_or(managerAsked_ ? HandOver::noAnswer : HandOver::notAsked);
}

bool X11Pasteboard::owned(double seconds) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return ours_ && generation_ > 0 && claimed_ == generation_; });
}

X11Pasteboard::Counts X11Pasteboard::counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

}  // namespace platform::linux
