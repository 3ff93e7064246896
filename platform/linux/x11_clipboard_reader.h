#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard_reader.h"

typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace platform::linux {

// Reads the X CLIPBOARD selection on an X connection of its own, so the
// main thread's connection (Qt's) is never held by a slow owner. A read
// asks the owner to convert the selection to a target onto a property of a
// hidden window of ours, and takes the bytes from there, whole or in the
// steps of an incremental (INCR) transfer. The list of types is the
// owner's TARGETS, read the same way.
//
// A read gives up, with nothing kept, when the owner refuses the type,
// sends other than 8-bit data, announces or sends more than the bound,
// leaves any step unanswered for `Limits::step` seconds or the whole read
// for `Limits::whole`, or when another copy takes the clipboard meanwhile
// (the reader follows the selection's owner through XFixes). Reads are
// taken one at a time.
//
// The bytes of a type come from the copy its list came from: fetch() after
// types() ends as superseded when the clipboard changed hands in between,
// even to the same program's next copy, so a decision made on one copy's
// types is never applied to another copy's bytes.
class X11ClipboardReader final : public platform::ClipboardReader {
 public:
  struct Limits {
    // Longest wait for the owner's next answer.
    double step = 5.0;
    // Longest whole read, however steadily the owner answers.
    double whole = 30.0;
  };
  // Most types a list may name: a longer one is no copy's.
  static constexpr size_t maxTypes = 512;

  // Nothing when the display cannot be opened; an empty name is $DISPLAY.
  static std::shared_ptr<X11ClipboardReader> open(const std::string& display, Limits limits);
  static std::shared_ptr<X11ClipboardReader> open(const std::string& display) { return open(display, Limits{}); }
  ~X11ClipboardReader() override;
  X11ClipboardReader(const X11ClipboardReader&) = delete;
  X11ClipboardReader& operator=(const X11ClipboardReader&) = delete;

  std::optional<std::vector<std::string>> types() override;
  Fetched fetch(const std::string& type, size_t maxBytes) override;
  void close() override;

 private:
  using Clock = std::chrono::steady_clock;
  X11ClipboardReader(Display* display, Limits limits);

  // The time limits of one read.
  struct Deadlines {
    Clock::time_point whole;
    Clock::duration step;
    Clock::time_point next() const;
  };
  Deadlines deadlines() const;
  // Waits for an event `wanted` accepts; other events are dropped (a late
  // answer to an earlier read among them). Ends early, with that outcome,
  // when `watching` and a newer copy took the clipboard since the owner was
  // asked, or close() was called.
  Outcome waitFor(Clock::time_point deadline, bool watching, const std::function<bool(const XEvent&)>& wanted);
  // Counts a claim of the clipboard told by XFixes; true when `event` is one
  // of XFixes's.
  bool noteClaim(const XEvent& event);
  // Takes the events Xlib has read already (after a round trip: every one
  // the server sent before its reply).
  void drain();
  // Asks the owner to convert the clipboard to `target` on our property;
  // Outcome::read once the answer's property is there. With `listedCopy`,
  // Outcome::superseded when the clipboard changed hands since the list.
  Outcome ask(unsigned long target, const Deadlines& deadlines, unsigned long& asked, bool listedCopy);
  Fetched giveUp(Outcome outcome);

  std::mutex mutex_;  // every Xlib call on display_, and offered_
  Display* display_;
  const Limits limits_;
  unsigned long window_ = 0;
  unsigned long clipboard_ = 0;
  unsigned long property_ = 0;
  unsigned long incr_ = 0;
  unsigned long targets_ = 0;
  // A property whose empty appends give the server's time.
  unsigned long stamp_ = 0;
  // The owner the last request went to, and the claims of the clipboard
  // seen when it was asked: any claim after it is a newer copy.
  unsigned long askedOwner_ = 0;
  uint64_t claims_ = 0;
  uint64_t askedClaims_ = 0;
  // The copy the last list of types came from.
  bool listed_ = false;
  unsigned long listedOwner_ = 0;
  uint64_t listedClaims_ = 0;
  // XFixes's first event number; -1 without the extension.
  int xfixesEvent_ = -1;
  // Wakes a wait at close().
  int wake_ = -1;
  std::atomic<bool> closed_ = false;
  // The target each type word of the last list came under.
  std::map<std::string, unsigned long> offered_;
};

}  // namespace platform::linux
