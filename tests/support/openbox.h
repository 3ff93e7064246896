#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// Openbox, a real window manager, on a test's own X display: started with an
// rc file of its own that asks for `desktops` desktops, its configuration
// and cache folders in a temporary folder, and ended and reaped by PID when
// this object goes.
class Openbox {
 public:
  // Returns once the window manager publishes its desktops; nothing when it
  // cannot be started or does not come up, `error` then says why.
  static std::unique_ptr<Openbox> start(const std::string& display, int desktops, std::string* error = nullptr);
  ~Openbox();
  Openbox(const Openbox&) = delete;
  Openbox& operator=(const Openbox&) = delete;

 private:
  Openbox(pid_t pid, std::filesystem::path folder) : pid_(pid), folder_(std::move(folder)) {}
  pid_t pid_;
  std::filesystem::path folder_;
};

// Reads the root window's properties and sends it requests on a connection
// of the test's own, apart from the code under test.
class XRoot {
 public:
  static std::unique_ptr<XRoot> open(const std::string& display);
  ~XRoot();
  XRoot(const XRoot&) = delete;
  XRoot& operator=(const XRoot&) = delete;

  // A property of one 32-bit item (CARDINAL or WINDOW), as the server holds it now.
  std::optional<uint32_t> item(const char* name);
  // Every 32-bit item of a property of `window` (the root where 0); none
  // when it is not set.
  std::vector<uint32_t> items(const char* name, unsigned long window = 0);
  // Waits until `name` holds `value`, at most `seconds`.
  bool waitFor(const char* name, uint32_t value, double seconds = 10);
  // Replaces a property of the root (or of `window`) by items of the given
  // type ("CARDINAL", "ATOM", "STRING" ...); format 8 writes the items' low
  // bytes.
  void set(const char* name, const char* type, int format, const std::vector<uint32_t>& items,
           unsigned long window = 0);
  uint32_t atom(const char* name);
  // Maps a window and waits until a window manager has mapped it, then
  // destroys it: whether a window manager answers requests now.
  bool probeWindowManager();
  // Maps one window and waits until the window manager has taken it in,
  // then destroys it and waits until the manager has let it go, at most
  // `seconds` in all: whatever reached the manager before has been
  // handled. (A manager that grabs its keys anew on each keymap change
  // falls tens of seconds behind on a loaded machine.)
  bool windowManagerCaughtUp(double seconds);

 private:
  explicit XRoot(void* display) : display_(display) {}
  void* display_;
};

}  // namespace tavrin::test
