#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace platform::linux {

// The server's own auto-repeat for the keys the device holds. The device
// sends its own repeats, and the server's would double them, so a key the
// poster presses for the device does not repeat on the server.
//
// A change of a key's repeat is a change of the keyboard's controls, which
// every program on the desktop may hear of; the core request also makes the
// server send each XKB program a keyboard-map notice per device, and
// programs read their whole map again on one. So the repeat of a key is
// switched off once, when the device first holds it, for as long as the
// device stays, through XKB's controls (which send no map notice), and given
// back as the user had it when the device goes (giveBack) and when the poster
// closes. A new keyboard map (setxkbmap, a desktop's layout switch) brings
// the map's own repeat with it: the keys still owed are switched off again.
//
// What is switched off is written to a record before it goes off, and a
// guard program holding a pipe gives it back when this process ends without
// doing so (a SIGKILL); the next start gives back what a run left where no
// guard did. The record is the poster's alone: two hosts on one display keep
// two.
class X11KeyRepeat {
 public:
  struct Record {
    std::string display;           // the display's name, as the guard opens it
    std::filesystem::path marker;  // empty: nothing recorded, no guard
    std::filesystem::path guard;   // the guard program; empty: none
  };
  using Mask = std::array<unsigned char, 32>;

  X11KeyRepeat(Display* display, bool hasXkb, Record record);
  // Ends the guard; giveBack() must have been called while the display was open.
  ~X11KeyRepeat();
  X11KeyRepeat(const X11KeyRepeat&) = delete;
  X11KeyRepeat& operator=(const X11KeyRepeat&) = delete;

  // A key goes down for a device key that was not held.
  void pressed(KeyCode code);
  // The server made a new keyboard map; the keys still owed are switched
  // off again at the next settle().
  void keyboardReplaced() { replaced_ = true; }
  void settle();
  // The device has gone, or the poster closes: every key switched off gets
  // its repeat back.
  void giveBack();
  // Keys whose repeat is off for the device now (for tests).
  const std::set<KeyCode>& off() const { return off_; }

  // Gives back what `marker` records on `display`, when it stands; how many
  // keys got their repeat back.
  static int giveBackRecorded(Display* display, const std::filesystem::path& marker);
  // The guard's work: waits until `pipe` closes, then gives back what the
  // marker records. Its exit status.
  static int runGuard(int pipe, const std::string& display, const std::filesystem::path& marker);

 private:
  std::optional<Mask> read() const;
  void write(const Mask& mask) const;
  bool record();

  Display* display_;
  bool hasXkb_;
  Record record_;
  // Keys switched off for the device, whose repeat the user had on.
  std::set<KeyCode> off_;
  // Keys looked at for the device whose repeat the user had off.
  std::set<KeyCode> userOff_;
  bool replaced_ = false;
  bool recordFailed_ = false;
  pid_t guardPid_ = 0;
  int guardPipe_ = -1;
};

}  // namespace platform::linux
