#include "platform/linux/bus_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::linux {

std::string BusError::text(int status) const {
  if (error_.message) return error_.message;
  if (error_.name) return error_.name;
  return std::strerror(-status);
}

std::shared_ptr<BusConnection> BusConnection::open(const std::string& address, std::string* error) {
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
      return fail(status, "cannot connect");
    }
  }
  sd_bus_set_method_call_timeout(bus, callTimeout);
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
  sd_bus_flush_close_unref(bus_);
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
      do {
        status = sd_bus_process(self->bus_, nullptr);
      } while (status > 0 && !self->stopping_);
      if (self->stopping_) return;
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
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t nowUs = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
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
