#pragma once

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/linux/pulse_calls.h"

namespace platform::linux::pulse {

// The connection to the sound server: the loop on a thread of its own, the
// context, the tries while there is none, and the silence of a server that
// let a call run out of time.
//
// Without a server it logs one line and tries again every `retrySeconds`,
// without a word; a server that goes away is tried again the same way. A
// server that lets one call run out of time is silent: every later call
// fails at once until it answers a question asked without waiting, so
// nothing waits on it for longer than one deadline.
class Connection {
 public:
  // What the owner hears, on the loop's thread with its lock held.
  struct Events {
    // Connected: `epoch` counts the connections.
    std::function<void(uint64_t epoch)> ready;
    // The server failed or ended: everything of it is gone.
    std::function<void()> lost;
    // A subscription event (facility, type, index).
    std::function<void(unsigned, unsigned, uint32_t)> changed;
    // A silent server answered again on the connection `epoch`.
    std::function<void(uint64_t epoch)> answersAgain;
  };

  Connection(std::string server, std::filesystem::path cookie, double retrySeconds);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts the loop; false when libpulse could not make one.
  bool start(Events events);
  // Stops the loop's thread: nothing is heard from then on.
  void stop();

  pa_threaded_mainloop* loop() const { return loop_; }
  // Under the loop's lock.
  pa_context* context() const { return context_; }
  bool ready() const { return ready_; }
  uint64_t epoch() const { return epoch_; }
  bool silent() const { return silence_.silent; }
  // A blocking call's bounds on this connection: it gives up once the
  // connection goes, or the server is silent.
  CallBounds bounds() const;

 private:
  void connect();
  void scheduleRetry();
  void drop();
  void stateChanged();
  void wentSilent();
  void askWhetherBack();

  const std::string server_;
  const std::filesystem::path cookie_;
  const double retrySeconds_;
  Events events_;
  pa_threaded_mainloop* loop_ = nullptr;
  bool running_ = false;

  // Under the loop's lock.
  pa_context* context_ = nullptr;
  pa_time_event* retry_ = nullptr;
  bool ready_ = false;
  // The context failed and waits to be dropped at the next try.
  bool failing_ = false;
  bool everConnected_ = false;
  bool absenceLogged_ = false;
  uint64_t epoch_ = 0;
  // Mutable: a call that runs out of time through const bounds makes the
  // server silent.
  mutable Silence silence_;
  // A question whether a silent server is back is under way.
  bool asking_ = false;
};

}  // namespace platform::linux::pulse
