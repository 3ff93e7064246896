#include "platform/linux/bus_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "platform/large_blocks.h"

namespace platform::linux {

namespace {

uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
}

// Waits until the bus has greeted the connection; 0, a negative errno, or
// -ETIMEDOUT when the deadline passed first.
int waitUntilReady(sd_bus* bus, double seconds) {
  const uint64_t deadline = monotonicMicroseconds() + uint64_t(seconds * 1e6);
  for (;;) {
    const int ready = sd_bus_is_ready(bus);
    if (ready > 0) return 0;
    if (ready < 0) return ready;
    if (sd_bus_is_open(bus) <= 0) return -ECONNREFUSED;
    const int processed = sd_bus_process(bus, nullptr);
    if (processed < 0) return processed;
    if (processed > 0) continue;
    const uint64_t now = monotonicMicroseconds();
    if (now >= deadline) return -ETIMEDOUT;
    const int waited = sd_bus_wait(bus, deadline - now);
    if (waited < 0 && waited != -EINTR) return waited;
  }
}

}  // namespace

BusMessage::~BusMessage() {
  if (!message_) return;
  if (!connection_) {
    sd_bus_message_unref(message_);
    return;
  }
  std::lock_guard lock(connection_->mutex_);
  sd_bus_message_unref(message_);
}

std::string BusError::text(int status) const {
  if (error_.message) return error_.message;
  if (error_.name) return error_.name;
  return std::strerror(-status);
}

std::shared_ptr<BusConnection> BusConnection::open(const std::string& address, std::string* error, double seconds) {
  auto fail = [&](int status, const char* what) -> std::shared_ptr<BusConnection> {
    if (error) *error = std::string(what) + ": " + std::strerror(-status);
    return nullptr;
  };
  sd_bus* bus = nullptr;
  int status = 0;
  if (address.empty()) {
    status = sd_bus_open_user(&bus);
    if (status < 0) return fail(status, "no session bus");
  } else {
    status = sd_bus_new(&bus);
    if (status < 0) return fail(status, "no bus object");
    sd_bus_set_address(bus, address.c_str());
    sd_bus_set_bus_client(bus, 1);
    status = sd_bus_start(bus);
    if (status < 0) {
      sd_bus_unref(bus);
      // A daemon that takes no connections (its backlog full) is silent too.
      if (status == -EAGAIN) {
        if (error) *error = silentError;
        return nullptr;
      }
      return fail(status, "cannot connect");
    }
  }
  sd_bus_set_method_call_timeout(bus, callTimeout);
  // A daemon that is stopped still has the kernel take the connection; its
  // greeting would be waited for as long as sd-bus waits for any.
  status = waitUntilReady(bus, seconds);
  if (status < 0) {
    // Not flushed: what waits to be written would wait on the silent daemon.
    sd_bus_close_unref(bus);
    if (status == -ETIMEDOUT) {
      if (error) *error = silentError;
      return nullptr;
    }
    return fail(status, "cannot connect");
  }
  return std::shared_ptr<BusConnection>(new BusConnection(bus));
}

BusConnection::BusConnection(sd_bus* bus) : bus_(bus), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

BusConnection::~BusConnection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  // A silent daemon reads nothing: what waits to be written is dropped.
  if (silent_) {
    sd_bus_close_unref(bus_);
  } else {
    sd_bus_flush_close_unref(bus_);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int BusConnection::dispatch(sd_bus_message* message, void* handler, sd_bus_error*) {
  (*static_cast<Handler*>(handler))(message);
  return 0;
}

bool BusConnection::onSignal(const std::string& rule, Handler handler) {
  std::lock_guard lock(mutex_);
  auto& stored = handlers_.emplace_back(std::move(handler));
  // The slot is floating: it lives as long as the bus.
  return sd_bus_add_match(bus_, nullptr, rule.c_str(), &BusConnection::dispatch, &stored) >= 0;
}

void BusConnection::start(std::function<void()> closed) {
  std::lock_guard lock(mutex_);
  closed_ = std::move(closed);
  thread_ = std::thread([weak = weak_from_this()] { run(weak); });
  threadId_ = thread_.get_id();
}

bool BusConnection::answersReadMeanwhile() const {
  const auto id = threadId_.load();
  return id != std::thread::id() && id != std::this_thread::get_id() && open();
}

int BusConnection::newCall(BusMessage& message, const char* destination, const char* path, const char* interface,
                           const char* member, const char* types, va_list arguments) {
  int status = sd_bus_message_new_method_call(bus_, &message.message_, destination, path, interface, member);
  if (status >= 0) status = sd_bus_message_set_auto_start(message.get(), 0);
  if (status >= 0 && types) status = sd_bus_message_appendv(message.get(), types, arguments);
  return status;
}

int BusConnection::call(BusError& error, BusMessage* reply, const char* destination, const char* path,
                        const char* interface, const char* member, const char* types, ...) {
  int status = 0;
  {
    std::lock_guard lock(mutex_);
    const bool watched = !liveness_.destination.empty() && liveness_.destination == destination;
    if (watched && silent_) return -ETIMEDOUT;
    BusMessage message;
    va_list arguments;
    va_start(arguments, types);
    status = newCall(message, destination, path, interface, member, types, arguments);
    va_end(arguments);
    if (reply) {
      // An answer read into it before is let go here, under the lock.
      reply->message_ = sd_bus_message_unref(reply->message_);
      reply->connection_ = shared_from_this();
    }
    if (status >= 0)
      status = sd_bus_call(bus_, message.get(), callTimeout, error.get(), reply ? &reply->message_ : nullptr);
    if (!(watched && status == -ETIMEDOUT && !silent_.exchange(true))) {
      wake();
      return status;
    }
  }
  // Said outside the lock: whoever hears it may call again.
  becameSilent();
  return status;
}

int BusConnection::send(const char* destination, const char* path, const char* interface, const char* member,
                        const char* types, ...) {
  std::lock_guard lock(mutex_);
  BusMessage message;
  va_list arguments;
  va_start(arguments, types);
  int status = newCall(message, destination, path, interface, member, types, arguments);
  va_end(arguments);
  if (status >= 0) status = sd_bus_message_set_expect_reply(message.get(), 0);
  if (status >= 0) status = sd_bus_send(bus_, message.get(), nullptr);
  wake();
  return status < 0 ? status : 0;
}

int BusConnection::callLater(uint64_t timeout, Answered answered, const char* destination, const char* path,
                             const char* interface, const char* member, const char* types, ...) {
  std::lock_guard lock(mutex_);
  BusMessage message;
  va_list arguments;
  va_start(arguments, types);
  int status = newCall(message, destination, path, interface, member, types, arguments);
  va_end(arguments);
  if (status < 0) return status;
  auto entry = later_.insert(later_.end(), Later{this, std::move(answered)});
  // Floating: it lives until answered or timed out, within the bus's life;
  // a bus that ends first drops the entry unanswered with the object.
  status = sd_bus_call_async(bus_, nullptr, message.get(), &BusConnection::laterAnswered, &*entry, timeout);
  if (status < 0) later_.erase(entry);
  wake();
  return status < 0 ? status : 0;
}

int BusConnection::laterAnswered(sd_bus_message* message, void* data, sd_bus_error*) {
  const auto* entry = static_cast<const Later*>(data);
  auto& self = *entry->self;
  Answered answered;
  for (auto it = self.later_.begin(); it != self.later_.end(); ++it) {
    if (&*it != entry) continue;
    answered = std::move(it->answered);
    self.later_.erase(it);
    break;
  }
  int status = 0;
  std::string reason;
  if (const sd_bus_error* error = sd_bus_message_get_error(message)) {
    // No answer in time, or none at all as the connection closed.
    const bool unanswered =
        sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY) || sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT);
    const int code = sd_bus_error_get_errno(error);
    // sd-bus names both alike; a bus that closes answers what waits at once.
    const int unansweredStatus = sd_bus_is_open(self.bus_) > 0 ? -ETIMEDOUT : -ECONNRESET;
    status = unanswered ? unansweredStatus : -(code > 0 ? code : EIO);
    reason = error->message ? error->message : error->name ? error->name : "";
  }
  if (answered) answered(message, status, reason);
  return 0;
}

int BusConnection::property(BusError& error, BusMessage& reply, const char* destination, const char* path,
                            const char* interface, const char* member, const char* contents) {
  const int status =
      call(error, &reply, destination, path, "org.freedesktop.DBus.Properties", "Get", "ss", interface, member);
  if (status < 0) return status;
  return sd_bus_message_enter_container(reply.get(), SD_BUS_TYPE_VARIANT, contents);
}

std::optional<bool> BusConnection::hasOwner(const std::string& name) {
  BusError error;
  BusMessage reply;
  int owned = 0;
  if (call(error, &reply, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s",
           name.c_str()) < 0 ||
      sd_bus_message_read_basic(reply.get(), 'b', &owned) < 0)
    return std::nullopt;
  return owned != 0;
}

void BusConnection::watchLiveness(Liveness liveness) {
  std::lock_guard lock(mutex_);
  liveness_ = std::move(liveness);
}

void BusConnection::becameSilent() {
  std::function<void()> silent;
  {
    std::lock_guard lock(mutex_);
    silent = liveness_.silent;
  }
  wake();
  if (silent) silent();
}

void BusConnection::askWhetherBack() {
  if (!silent_ || asking_ || liveness_.destination.empty()) return;
  BusMessage message;
  if (sd_bus_message_new_method_call(bus_, &message.message_, liveness_.destination.c_str(), liveness_.path.c_str(),
                                     liveness_.interface.c_str(), liveness_.member.c_str()) < 0 ||
      sd_bus_message_set_auto_start(message.get(), 0) < 0)
    return;
  // Floating: it lives until answered or timed out, within the bus's life.
  asking_ = sd_bus_call_async(bus_, nullptr, message.get(), &BusConnection::answered, this, askTimeout) >= 0;
}

int BusConnection::answered(sd_bus_message* message, void* data, sd_bus_error*) {
  auto& self = *static_cast<BusConnection*>(data);
  self.asking_ = false;
  // Any answer but none at all (an error of the daemon's own included)
  // shows it runs again.
  const sd_bus_error* error = sd_bus_message_get_error(message);
  if (error && sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY)) return 0;
  if (error && sd_bus_error_has_name(error, SD_BUS_ERROR_TIMEOUT)) return 0;
  if (!self.silent_.exchange(false)) return 0;
  if (self.liveness_.awake) self.liveness_.awake();
  return 0;
}

bool BusConnection::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void BusConnection::wake() {
  uint64_t one = 1;
  if (wakeFd_ >= 0) [[maybe_unused]]
    auto written = ::write(wakeFd_, &one, sizeof one);
}

void BusConnection::defer(const std::string& key, std::function<void()> work) {
  std::lock_guard lock(mutex_);
  for (auto& [pendingKey, pending] : deferred_)
    if (pendingKey == key) {
      pending = std::move(work);
      return;
    }
  deferred_.emplace_back(key, std::move(work));
}

void BusConnection::run(const std::weak_ptr<BusConnection>& weak) {
  for (;;) {
    pollfd fds[2] = {};
    int timeout = -1;
    {
      // Held while the bus is worked: a handler may drop the last other
      // owner, and the connection then ends here, after this turn.
      auto self = weak.lock();
      if (!self) return;
      std::unique_lock lock(self->mutex_);
      if (self->stopping_) return;
      int status = 0;
      for (;;) {
        do {
          status = sd_bus_process(self->bus_, nullptr);
          if (status > 0) ++self->handledSinceTrim_;
        } while (status > 0 && !self->stopping_);
        if (status < 0 || self->stopping_ || self->deferred_.empty()) break;
        // Their calls may read more messages: those are handled next.
        for (auto& [key, work] : std::exchange(self->deferred_, {})) work();
      }
      if (self->stopping_) return;
      // A flood of signals leaves the heap holding what its messages took;
      // once it is over, that goes back to the system.
      if (status == 0 && self->handledSinceTrim_ >= trimAfterMessages) {
        self->handledSinceTrim_ = 0;
        platform::giveBackFreedMemory();
      }
      if (status >= 0) self->askWhetherBack();
      if (status < 0 || sd_bus_is_open(self->bus_) <= 0) {
        self->open_ = false;
        auto closed = std::move(self->closed_);
        lock.unlock();
        if (closed) closed();
        return;
      }
      fds[0].fd = sd_bus_get_fd(self->bus_);
      fds[0].events = short(sd_bus_get_events(self->bus_));
      fds[1].fd = self->wakeFd_;
      fds[1].events = POLLIN;
      uint64_t until = 0;
      if (sd_bus_get_timeout(self->bus_, &until) > 0 && until != UINT64_MAX) {
        const uint64_t nowUs = monotonicMicroseconds();
        timeout = until <= nowUs ? 0 : int((until - nowUs + 999) / 1000);
      }
    }
    // Ended on this thread as the turn let go of it: its descriptors are
    // closed. Ended on another, it woke this wait and waits for this thread.
    if (weak.expired()) return;
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    uint64_t count = 0;
    if (fds[1].revents & POLLIN) [[maybe_unused]]
      auto read = ::read(fds[1].fd, &count, sizeof count);
  }
}

}  // namespace platform::linux
