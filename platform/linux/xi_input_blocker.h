#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/queue.h"
#include "platform/input_blocker.h"
#include "platform/linux/xi_devices.h"

namespace platform::linux {

// Stops local input under X11 by switching off ("Device Enabled" 0) every
// enabled slave device that is no XTest device; the host's own input, posted
// through XTest, still arrives (and so does any other program's XTest
// input: the server cannot tell them apart). Exactly the devices it switched
// off are switched on again.
//
// The X server keeps a device switched off after the process that did it
// has gone, so what is off is written to a marker file before the first
// device goes off, and the first block starts a guard process holding a
// pipe: when the pipe closes (this process ended, however) while the marker
// stands, the guard gives the devices back. Where the guard could not, the
// next start does (giveBackStoppedRun).
//
// Devices added, or switched on by someone else, while the block is on are
// reported through onInterrupted on the main queue, read on a connection and
// thread of its own. Main thread otherwise.
class XiInputBlocker final : public platform::InputBlocker, public std::enable_shared_from_this<XiInputBlocker> {
 public:
  struct Setup {
    std::string display;
    std::filesystem::path marker;
    tavrin::QueuePtr main;
    // The guard program; empty: no guard.
    std::filesystem::path guard;
  };

  static std::shared_ptr<XiInputBlocker> make(Setup setup);
  ~XiInputBlocker() override;
  XiInputBlocker(const XiInputBlocker&) = delete;
  XiInputBlocker& operator=(const XiInputBlocker&) = delete;

  Start start() override;
  void setEnabled(bool enabled) override;
  void onInterrupted(std::function<void()> interrupted) override { interrupted_ = std::move(interrupted); }
  Leftover giveBackStoppedRun() override;

  // The guard's process id, or 0 while there is none (for tests).
  pid_t guardPid() const { return guardPid_; }
  // The devices switched off now, by id.
  const std::map<int, std::string>& blocked() const { return blocked_; }

  // The guard's work, run by the guard program: waits until `pipe` closes,
  // then gives back what the marker names if it still stands. Its exit status.
  static int runGuard(int pipe, const std::string& display, const std::filesystem::path& marker);

 private:
  explicit XiInputBlocker(Setup setup) : setup_(std::move(setup)) {}
  bool open();
  void block();
  void unblock();
  void startGuard();
  void startWatching();
  void stopWatching();
  void watch(Display* display, int opcode, int wake);
  void checkInterrupted();

  Setup setup_;
  Display* display_ = nullptr;
  bool opened_ = false;
  bool started_ = false;
  bool on_ = false;
  std::map<int, std::string> blocked_;
  std::function<void()> interrupted_;
  pid_t guardPid_ = 0;
  int guardPipe_ = -1;
  std::thread watcher_;
  int wakePipe_[2] = {-1, -1};
};

}  // namespace platform::linux
