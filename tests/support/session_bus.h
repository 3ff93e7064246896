#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace tavrin::test {

// A private dbus-daemon: its own configuration, listening on a socket in a
// temporary folder only, ended and reaped by PID when this object goes.
class SessionBus {
 public:
  // Nothing when it cannot be started; `error` then says why. Services
  // described in `services` (D-Bus .service files) can be started by the
  // bus on a call that allows it.
  static std::unique_ptr<SessionBus> start(std::string* error = nullptr, const std::filesystem::path& services = {});
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The address clients connect to ("unix:path=...").
  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_->root(); }
  pid_t pid() const { return pid_; }

 private:
  SessionBus(pid_t pid, std::string address, std::unique_ptr<TempHome> folder)
      : pid_(pid), address_(std::move(address)), folder_(std::move(folder)) {}
  pid_t pid_;
  std::string address_;
  std::unique_ptr<TempHome> folder_;
};

// Starts `args` (a name looked up in PATH first) with exactly `environment`,
// its standard error and output going nowhere; its PID, or -1.
pid_t spawnWithEnvironment(std::vector<std::string> args, const std::map<std::string, std::string>& environment);
// Runs `args` the same way and waits for it; its exit status, or -1.
int runWithEnvironment(std::vector<std::string> args, const std::map<std::string, std::string>& environment);
// Ends a child by its PID and reaps it.
void endChild(pid_t pid);

// An IBus daemon on `display` for a test suite, with its own session bus
// and a temporary home, its input methods' settings in memory; engines it
// starts end with it. Anthy is listed (its cache written first). With
// `xim`, it also serves X clients over XIM, as `ibus-daemon --xim` does
// (XMODIFIERS in the environment names it).
class IBusDaemon {
 public:
  static std::unique_ptr<IBusDaemon> start(const std::string& display, std::string* error = nullptr, bool xim = false);
  ~IBusDaemon();
  IBusDaemon(const IBusDaemon&) = delete;
  IBusDaemon& operator=(const IBusDaemon&) = delete;

  // Where the daemon listens.
  const std::string& address() const { return address_; }
  // The environment of the desktop's programs: the temporary home, the
  // session bus, the daemon's address, the display.
  const std::map<std::string, std::string>& environment() const { return environment_; }
  // Ends the daemon now (a daemon gone in the middle of a session).
  void stop();
  // Stops the daemon's process and lets it go on (a hung daemon).
  void freeze();
  void thaw();
  // The process of the daemon's engine program `program` (its file name,
  // "ibus-engine-simple"), which the daemon started; -1 when none runs.
  pid_t engineProcess(const std::string& program) const;

 private:
  IBusDaemon() = default;
  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<TempHome> home_;
  pid_t pid_ = -1;
  std::string address_;
  std::map<std::string, std::string> environment_;
};

}  // namespace tavrin::test
