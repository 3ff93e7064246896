#pragma once

#include <mutex>
#include <optional>

#include "platform/input_event.h"

namespace platform {

// Posts input events into the system's input stream, where they reach the
// front application as if they came from the local keyboard and mouse.
// Every member may be called from any thread.
class EventPoster {
 public:
  virtual ~EventPoster() = default;

  // Posts one event. False when the system could not make it; the caller
  // skips that event and goes on.
  virtual bool post(const InputEvent& event) = 0;
  // Where the pointer is now, in global points; none when it cannot be read.
  virtual std::optional<Point> pointerLocation() = 0;
  // The longest pause, in seconds, between two presses of a double click.
  virtual double doubleClickInterval() = 0;
  // Whether posted events reach a session at all (false: they are dropped,
  // as where there is no display server).
  virtual bool reachesSession() const { return true; }
  // Whether the program with the keyboard focus has read the keys posted so
  // far. A program that hands each key to an input method and falls behind
  // may take in a later key before an earlier one whose answer is still on
  // its way, so keys go out one at a time, each once the one before was
  // read. True when that cannot be known (no program in front, one that
  // cannot be asked) and for a program given up on below. The first call
  // after keys went out may start asking the program.
  virtual bool keysTakenIn() { return true; }
  // The program in front did not read the keys in the time it was given: it
  // is not waited for again until it shows it reads them.
  virtual void keysOverdue() {}
  // The device has gone: what was changed on the desktop for its keys alone
  // (key codes lent to characters the keyboard map lacks, the server's repeat
  // of the keys it held) is put back.
  virtual void deviceLeft() {}
};

// Posts nowhere: for a host without a display server. It keeps the point of
// the last pointer event so that the pointer has a position to report.
class DiscardingEventPoster final : public EventPoster {
 public:
  bool post(const InputEvent& event) override;
  std::optional<Point> pointerLocation() override;
  double doubleClickInterval() override { return 0.5; }
  bool reachesSession() const override { return false; }

 private:
  std::mutex mutex_;
  std::optional<Point> pointer_;
};

}  // namespace platform
