#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::linux {

// A connection of its own to the X display for what the window manager
// publishes on the root window (the EWMH properties) and for asking it to
// change them. Nothing it reads is trusted: a property of the wrong type,
// format or length reads as absent. Every member takes the connection's
// lock: any thread.
class Ewmh {
 public:
  // Opens `displayName` ($DISPLAY when empty); none when it cannot be reached.
  static std::shared_ptr<Ewmh> open(const std::string& displayName = {});
  ~Ewmh();
  Ewmh(const Ewmh&) = delete;
  Ewmh& operator=(const Ewmh&) = delete;

  // Whether a window manager lists `atom` in the root's _NET_SUPPORTED.
  bool supports(const char* atom);
  // A root property that holds exactly one 32-bit CARDINAL.
  std::optional<uint32_t> rootCardinal(const char* name);
  // The class part of WM_CLASS of the window in front: the one named by
  // _NET_ACTIVE_WINDOW when the window manager keeps it, otherwise the
  // top-level window that holds the input focus. None when there is no such
  // window or its class is missing or not plain printable text.
  std::optional<std::string> frontWindowClass();
  // The top-level window in front (as frontWindowClass finds it); none when
  // there is none or it belongs to this process (its _NET_WM_PID).
  std::optional<unsigned long> frontWindow();
  // Asks the window manager to activate the window (_NET_ACTIVE_WINDOW, as
  // a pager does), or without one raises it and gives it the focus. False
  // when the window is gone or the request could not be sent.
  bool activate(unsigned long window);
  // Whether the window still exists.
  bool exists(unsigned long window);
  // Whether the window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN.
  bool fullScreen(unsigned long window);
  // Whether the first (left) pointer button is down now.
  bool leftButtonDown();
  // Asks the window manager to change a root property: a client message of
  // type `name` with two data words, sent to the root window. False when it
  // could not be sent.
  bool askRoot(const char* name, long first, long second);

  struct Connection;

 private:
  explicit Ewmh(std::unique_ptr<Connection> connection);
  unsigned long atom(const char* name);  // under mutex_
  std::optional<std::string> classOf(unsigned long window);
  // Under mutex_: the front top-level window, ours included.
  std::optional<unsigned long> frontLocked(bool managed);
  bool existsLocked(unsigned long window);

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::map<std::string, unsigned long> atoms_;
};

}  // namespace platform::linux
