#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::linux {

// One client connection to a D-Bus bus, served by a thread of its own.
// Signal handlers run on that thread; calls may come from any thread (under
// the connection's lock) and wait at most their time-out for the answer.
class BusConnection : public std::enable_shared_from_this<BusConnection> {
 public:
  // The session bus when `address` is empty. Nothing when it cannot
  // connect; `error` then says why.
  static std::shared_ptr<BusConnection> open(const std::string& address, std::string* error = nullptr);
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  // Runs `work` with the bus under the connection's lock; what a call read
  // besides its answer is then handled on the connection's thread.
  template <class Work>
  auto with(Work&& work) {
    struct Wake {
      BusConnection& self;
      ~Wake() { self.wake(); }
    } wake{*this};
    std::lock_guard lock(mutex_);
    return work(bus_);
  }

  // Receives the signals matching `rule` on the connection's thread. Before
  // the first `start`, or from a handler.
  using Handler = std::function<void(sd_bus_message*)>;
  bool onSignal(const std::string& rule, Handler handler);
  // Starts the thread; `closed` runs on it once when the other end goes.
  void start(std::function<void()> closed);
  bool open() const;

  // Time-out of every call, in microseconds: a local daemon answers in far
  // less, and a hung one must not hold the caller longer.
  static constexpr uint64_t callTimeout = 2'000'000;

 private:
  explicit BusConnection(sd_bus* bus);
  static void run(const std::weak_ptr<BusConnection>& weak);
  void wake();
  static int dispatch(sd_bus_message* message, void* handler, sd_bus_error*);

  sd_bus* bus_;
  mutable std::recursive_mutex mutex_;
  std::list<Handler> handlers_;
  std::function<void()> closed_;
  std::thread thread_;
  int wakeFd_ = -1;
  bool stopping_ = false;
  bool open_ = true;
};

// Reads the answer of a call, keeping sd-bus's references in one place.
class BusMessage {
 public:
  BusMessage() = default;
  explicit BusMessage(sd_bus_message* message) : message_(message) {}
  ~BusMessage() { sd_bus_message_unref(message_); }
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;
  sd_bus_message** out() { return &message_; }
  sd_bus_message* get() const { return message_; }

 private:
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
