#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::linux {

class BusError;
class BusMessage;

// One client connection to a D-Bus bus, served by a thread of its own.
// Signal handlers run on that thread; calls may come from any thread (under
// the connection's lock) and wait at most their time-out for the answer.
//
// A peer whose call timed out is taken for silent (a stopped or hung
// process): later calls to it fail at once instead of each waiting out its
// time-out, and the connection's thread asks it, without waiting, until it
// answers again.
class BusConnection : public std::enable_shared_from_this<BusConnection> {
 public:
  // Why open() gave nothing when the bus took the connection but did not
  // finish greeting it in time: a stopped or hung daemon.
  static constexpr const char* silentError = "does not answer";
  // The session bus when `address` is empty. Nothing when it cannot
  // connect, or when the bus does not greet the connection within
  // `seconds`; `error` then says why.
  static std::shared_ptr<BusConnection> open(const std::string& address, std::string* error = nullptr,
                                             double seconds = connectSeconds);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Receives the signals matching `rule` on the connection's thread, which
  // reads each message there and keeps no reference to it. Before the first
  // `start`, or from a handler.
  using Handler = std::function<void(sd_bus_message*)>;
  bool onSignal(const std::string& rule, Handler handler);
  // Runs `work` on the connection's thread once the messages read so far
  // are handled, in place of any work not yet run under the same `key`. A
  // handler that asks the daemon something defers the call this way: a
  // flood of its signals then costs one call per batch, and the signals
  // that arrive while a call waits are not piled up behind each call.
  // From a handler.
  void defer(const std::string& key, std::function<void()> work);
  // Starts the thread; `closed` runs on it once when the other end goes.
  void start(std::function<void()> closed);
  bool open() const;

  // Calls `member` of `destination` with auto-start off (a service that does
  // not run is never started for us) and the connection's time-out. `types`
  // and what follows are the arguments, as sd_bus_message_append takes them.
  // A time-out makes the destination silent; while it is, the call fails at
  // once with -ETIMEDOUT. The answer goes to `reply` unless it is null.
  // Any thread, or a handler.
  int call(BusError& error, BusMessage* reply, const char* destination, const char* path, const char* interface,
           const char* member, const char* types = nullptr, ...);
  // Sends a call that wants no answer, even to a silent destination, and
  // returns at once: a stopped daemon carries it out in order once it
  // resumes, after whatever it held before. 0 or a negative errno.
  int send(const char* destination, const char* path, const char* interface, const char* member,
           const char* types = nullptr, ...);
  // Calls `member` as `call` does without waiting: `answered` runs once on
  // the connection's thread with the answer (read in its turn among the
  // other messages, none read ahead of it), its status (0 or a negative
  // errno, -ETIMEDOUT when none came within `timeout` microseconds,
  // -ECONNRESET when the connection closed first) and, when it failed, the
  // reason. The deadline is the call's own: a call that
  // runs out of it (a daemon that starts a program first, or an answer
  // behind a flood of signals) leaves the destination as it was. Any thread.
  using Answered = std::function<void(sd_bus_message* answer, int status, const std::string& reason)>;
  int callLater(uint64_t timeout, Answered answered, const char* destination, const char* path, const char* interface,
                const char* member, const char* types = nullptr, ...);
  // Whether an answer the caller waits for is read meanwhile: the
  // connection's thread runs, and the caller is not on it (a handler, or
  // work it defers).
  bool answersReadMeanwhile() const;
  // Reads a property the same way; `reply` is left inside its variant,
  // whose contents are of type `contents`.
  int property(BusError& error, BusMessage& reply, const char* destination, const char* path, const char* interface,
               const char* member, const char* contents);
  // Whether the bus has an owner for `name` (asked of the bus, which starts
  // nothing); none when the bus does not say.
  std::optional<bool> hasOwner(const std::string& name);

  // How a silent peer is asked whether it is back: a call that takes no
  // arguments. `silent` runs when a call first times out, `awake` when it
  // answers again; both on any thread the call or the answer came on.
  struct Liveness {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::function<void()> silent;
    std::function<void()> awake;
  };
  void watchLiveness(Liveness liveness);
  bool silent() const { return silent_; }

  // Time-out of every call, in microseconds: a local daemon answers in far
  // less, and a hung one must not hold the caller (the main queue among
  // them) longer.
  static constexpr uint64_t callTimeout = 350'000;
  // After this many messages handled, the heap is given back once the
  // connection is idle again (a walk of the free blocks, a few
  // milliseconds, rare for a bus that is not flooded).
  static constexpr uint64_t trimAfterMessages = 20000;
  // How long a daemon may take to greet a new connection.
  static constexpr double connectSeconds = 0.5;
  // How long a silent peer is given to answer each question whether it is back.
  static constexpr uint64_t askTimeout = 1'000'000;

 private:
  friend class BusMessage;
  explicit BusConnection(sd_bus* bus);
  static void run(const std::weak_ptr<BusConnection>& weak);
  void wake();
  static int dispatch(sd_bus_message* message, void* handler, sd_bus_error*);
  static int answered(sd_bus_message* message, void* self, sd_bus_error*);
  // A method call to `member` with auto-start off and the arguments of
  // `types` appended; 0 or a negative errno.
  int newCall(BusMessage& message, const char* destination, const char* path, const char* interface, const char* member,
              const char* types, va_list arguments);
  void becameSilent();
  static int laterAnswered(sd_bus_message* message, void* pending, sd_bus_error*);
  // Under the lock, on the connection's thread: asks a silent peer once.
  void askWhetherBack();

  sd_bus* bus_;
  mutable std::recursive_mutex mutex_;
  std::list<Handler> handlers_;
  // The calls sent by callLater and not answered yet; each call's slot
  // points at its entry.
  struct Later {
    BusConnection* self;
    Answered answered;
  };
  std::list<Later> later_;
  std::vector<std::pair<std::string, std::function<void()>>> deferred_;
  // Messages handled since the heap was last given back.
  uint64_t handledSinceTrim_ = 0;
  std::function<void()> closed_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  int wakeFd_ = -1;
  bool stopping_ = false;
  bool open_ = true;
  std::atomic<bool> silent_{false};
  bool asking_ = false;
  Liveness liveness_;
};

// The answer of a call. sd-bus counts each reference to a message on its bus
// too, with a count that is not atomic: the answer a caller reads on its own
// thread is let go under its connection's lock, which it keeps open until
// then.
class BusMessage {
 public:
  BusMessage() = default;
  ~BusMessage();
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;
  sd_bus_message* get() const { return message_; }

 private:
  friend class BusConnection;
  std::shared_ptr<BusConnection> connection_;
  sd_bus_message* message_ = nullptr;
};

class BusError {
 public:
  ~BusError() { sd_bus_error_free(&error_); }
  sd_bus_error* get() { return &error_; }
  std::string text(int status) const;

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace platform::linux
