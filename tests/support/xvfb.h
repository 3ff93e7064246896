#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

// A private Xvfb server for one test: started on a free display number
// (Xvfb picks it and reports it through -displayfd), local sockets only, and
// stopped and reaped when this object goes.
class Xvfb {
 public:
  // Nothing when Xvfb cannot be started; `error` then says why.
  static std::unique_ptr<Xvfb> start(int width = 1920, int height = 1080, std::string* error = nullptr);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display name, such as ":12".
  const std::string& display() const { return display_; }

  struct Monitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
  };
  // Replaces the screen's one automatic monitor by these RandR monitors
  // (the first one takes over the screen's output). False on failure.
  bool setMonitors(const std::vector<Monitor>& monitors);

  // Offers these extra display modes (width, height in pixels, 60 Hz) on
  // the screen's output, besides the screen's own size. False on failure.
  bool addModes(const std::vector<std::pair<int, int>>& sizes);

  // Shows a two-colour cursor of `width` x `height` pixels (at most 64) whose
  // bits repeat `pattern`, over a window that covers the screen, with the
  // pointer inside it. Each call makes a new cursor object, even for a
  // picture shown before. False on failure.
  bool showCursor(int width, int height, int hotX, int hotY, uint8_t pattern);
  // Moves the pointer to (x, y) on the screen as a mouse would (XTest
  // motion, not a warp). False on failure.
  bool movePointer(int x, int y);

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
  // The connection that owns the cursor window and moves the pointer; open
  // once either is asked for.
  void* connection_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace tavrin::test
