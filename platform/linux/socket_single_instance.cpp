#include "platform/linux/socket_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace platform::linux {

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::Log;

constexpr const char* answer = "ok\n";

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds left until `deadline`, for poll(); 0 once it passed.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

std::string errorWords(const std::string& what) { return what + ": " + std::strerror(errno); }

// The socket's address. A folder too deep for sun_path is reached through
// the descriptor held open on it.
std::optional<sockaddr_un> addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Whether the other end of a connected socket runs as this user.
bool sameUser(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

void setTimeouts(int socket, double seconds) {
  timeval limit{};
  const double whole = std::floor(std::max(seconds, 0.001));
  limit.tv_sec = static_cast<time_t>(whole);
  limit.tv_usec = static_cast<suseconds_t>((std::max(seconds, 0.001) - whole) * 1e6);
  ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

enum class Reach { answered, unanswered, nobody };

// Hands `message` to the instance listening at `address`: answered once it
// said "ok", nobody when no one listens there (yet).
Reach forward(const sockaddr_un& address, const std::string& message, Clock::time_point deadline) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return Reach::unanswered;
  setTimeouts(socket, millisecondsUntil(deadline) / 1000.0);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const bool nobody = errno == ENOENT || errno == ECONNREFUSED;
    ::close(socket);
    return nobody ? Reach::nobody : Reach::unanswered;
  }
  if (!sameUser(socket)) {
    ::close(socket);
    return Reach::unanswered;
  }
  size_t sent = 0;
  while (sent < message.size()) {
    const auto written = ::send(socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      ::close(socket);
      return Reach::unanswered;
    }
    sent += static_cast<size_t>(written);
  }
  ::shutdown(socket, SHUT_WR);
  std::string reply;
  char buffer[16];
  while (reply.size() < sizeof buffer) {
    const auto got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reply.append(buffer, static_cast<size_t>(got));
  }
  ::close(socket);
  return reply == answer ? Reach::answered : Reach::unanswered;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::optional<std::filesystem::path> SocketSingleInstance::folder(
    const std::map<std::string, std::string>& environment) {
  auto get = [&](const char* key) -> std::string {
    const auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
  };
  if (const auto home = get("TAVRIN_HOME"); !home.empty()) return std::filesystem::path(home) / "instance";
  if (const auto runtime = get("XDG_RUNTIME_DIR"); !runtime.empty() && runtime[0] == '/')
    return std::filesystem::path(runtime) / Paths::bundleIdentifier;
  if (const auto temporary = Paths::from(environment).privateTemporary()) return *temporary / "instance";
  return std::nullopt;
}

SocketSingleInstance::Claim SocketSingleInstance::claim(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& lines, double seconds) {
  std::string message;
  for (const auto& line : lines) {
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return std::string("a line break in a link");
    message += line + "\n";
  }
  if (message.size() > maxBytes) return std::string("more than 64 KiB of links");
  // Opened before anything is changed in it: a link there would hand its
  // target to whoever planted it.
  const auto opened = openPrivateFolder(folder, 0700);
  if (opened.fd < 0) return opened.error;
  const int directory = opened.fd;
  const int lock = ::openat(directory, lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0) {
    const auto error = errorWords("cannot open the lock in " + folder.string());
    ::close(directory);
    return error;
  }
  std::string path = (folder / socketName).string();
  if (!addressOf(path)) path = "/proc/self/fd/" + std::to_string(directory) + "/" + socketName;
  const auto address = addressOf(path);
  auto fail = [&](std::string error) -> Claim {
    ::close(lock);
    ::close(directory);
    return error;
  };
  if (!address) return fail("the folder's path is too long for a socket");

  const auto deadline = after(seconds);
  while (true) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // No instance runs: whatever socket file is there is left over.
      ::unlinkat(directory, socketName, 0);
      const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (listener < 0) return fail(errorWords("cannot make a socket"));
      if (::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
          ::listen(listener, 16) != 0) {
        const auto error = errorWords("cannot listen in " + folder.string());
        ::close(listener);
        return fail(error);
      }
      ::fchmodat(directory, socketName, 0600, 0);
      int wake[2];
      if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const auto error = errorWords("cannot make a pipe");
        ::close(listener);
        ::unlinkat(directory, socketName, 0);
        return fail(error);
      }
      return First(new SocketSingleInstance(directory, lock, listener, wake[0], wake[1]));
    }
    if (errno != EWOULDBLOCK) return fail(errorWords("cannot lock " + folder.string()));
    switch (forward(*address, message, deadline)) {
      case Reach::answered:
        ::close(lock);
        ::close(directory);
        return Forwarded{};
      case Reach::unanswered:
        return fail("the running host did not answer");
      case Reach::nobody:
        // The first instance is between taking the lock and listening, or
        // just ended: ask again shortly.
        if (millisecondsUntil(deadline) == 0) return fail("the running host did not answer");
        ::poll(nullptr, 0, 20);
        break;
    }
  }
}

SocketSingleInstance::SocketSingleInstance(int folder, int lock, int listener, int wakeRead, int wakeWrite)
    : folder_(folder), lock_(lock), listener_(listener), wakeRead_(wakeRead), wakeWrite_(wakeWrite) {
  thread_ = std::thread([this] { run(); });
}

SocketSingleInstance::~SocketSingleInstance() { stop(); }

void SocketSingleInstance::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  const char byte = 0;
  [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
  thread_.join();
  ::close(listener_);
  // Ours while the lock is held: removed before the lock goes.
  ::unlinkat(folder_, socketName, 0);
  ::close(lock_);
  ::close(folder_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void SocketSingleInstance::setOnLaunch(std::function<void(std::vector<std::string> lines)> heard) {
  std::vector<std::vector<std::string>> earlier;
  {
    std::lock_guard lock(mutex_);
    heard_ = heard;
    earlier.swap(pending_);
  }
  for (auto& lines : earlier) heard(std::move(lines));
}

void SocketSingleInstance::setConnectionSeconds(double seconds) {
  std::lock_guard lock(mutex_);
  connectionSeconds_ = seconds;
}

void SocketSingleInstance::deliver(std::vector<std::string> lines) {
  std::function<void(std::vector<std::string>)> heard;
  {
    std::lock_guard lock(mutex_);
    if (!heard_) {
      pending_.push_back(std::move(lines));
      return;
    }
    heard = heard_;
  }
  heard(std::move(lines));
}

void SocketSingleInstance::run() {
  // Every connection at once, each against its own deadline: a launch that
  // stalls (or many) never holds up the next one.
  struct Connection {
    int fd;
    Clock::time_point deadline;
    std::string text;
  };
  std::vector<Connection> open;
  auto forget = [&](size_t index) {
    ::close(open[index].fd);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
  };
  while (true) {
    std::vector<pollfd> waits{{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    int wait = -1;
    for (const auto& connection : open) {
      waits.push_back({connection.fd, POLLIN, 0});
      const int left = millisecondsUntil(connection.deadline);
      wait = wait < 0 ? left : std::min(wait, left);
    }
    if (::poll(waits.data(), waits.size(), wait) < 0) {
      if (errno == EINTR) continue;
      Log::info(errorWords("instance: listening ended"));
      break;
    }
    if (waits[1].revents) break;
    // From the back, so that closing one leaves the others' places as they are.
    for (size_t index = open.size(); index-- > 0;) {
      auto& connection = open[index];
      const auto heard = waits[index + 2].revents ? receive(connection.fd, connection.text) : Receiving::more;
      if (heard == Receiving::done) {
        auto lines = linesOf(connection.text);
        // The answer says the lines arrived; what they ask is done later.
        if (::send(connection.fd, answer, std::strlen(answer), MSG_NOSIGNAL) < 0)
          Log::info(errorWords("instance: a launch went before its answer"));
        forget(index);
        if (!lines.empty()) deliver(std::move(lines));
      } else if (heard != Receiving::more) {
        if (heard == Receiving::tooLong) dropped("a launch sent more than 64 KiB");
        forget(index);
      } else if (millisecondsUntil(connection.deadline) == 0) {
        // Also one that trickles: its time is for all of it.
        dropped("a launch took longer than its time to send its links");
        forget(index);
      }
    }
    if (!(waits[0].revents & POLLIN)) continue;
    while (true) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      if (!sameUser(fd)) {
        Log::info("instance: a launch of another user refused");
        ::close(fd);
        continue;
      }
      if (open.size() >= maxConnections) {
        // The oldest has had the longest to speak.
        dropped("too many launches at once, the oldest");
        forget(0);
      }
      double seconds;
      {
        std::lock_guard lock(mutex_);
        seconds = connectionSeconds_;
      }
      open.push_back({fd, after(seconds), {}});
    }
  }
  for (const auto& connection : open) ::close(connection.fd);
}

void SocketSingleInstance::dropped(const std::string& why) {
  // Many for one reason are one line in 10 s, with how many there were.
  const auto now = Clock::now();
  auto& record = dropped_[why];
  ++record.since;
  if (record.logged && now - *record.logged < std::chrono::seconds(10)) return;
  Log::info("instance: " + why + "; dropped" +
            (record.since > 1 ? " (and " + std::to_string(record.since - 1) + " more before)" : ""));
  record.logged = now;
  record.since = 0;
}

SocketSingleInstance::Receiving SocketSingleInstance::receive(int connection, std::string& text) {
  char buffer[4096];
  while (true) {
    const auto got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Receiving::more;
    if (got < 0) return Receiving::broken;
    if (got == 0) return Receiving::done;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > maxBytes) return Receiving::tooLong;
  }
}

}  // namespace platform::linux
