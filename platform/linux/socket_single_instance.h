#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/single_instance.h"

namespace platform::linux {

// The one instance over a Unix socket in a folder of this user's own (0700):
// the first launch holds an exclusive lock on a file there for as long as
// it runs and listens on the socket beside it; a later launch finds the
// lock taken, connects, writes its lines and waits for the listener's "ok".
// The lock, not the socket file, tells whether an instance runs, so a
// socket a crashed run left behind is simply replaced.
//
// The listener's thread serves its connections side by side: at most
// maxBytes and `connectionSeconds` a connection, at most maxConnections at
// once (a newcomer beyond them drops the oldest), from this user only (the
// peer's credentials are checked too); a connection that breaks a limit is
// dropped unanswered and logged, many in a row as one line.
class SocketSingleInstance final : public platform::SingleInstance {
 public:
  static constexpr size_t maxBytes = 64 * 1024;
  static constexpr size_t maxConnections = 64;
  static constexpr double defaultSeconds = 2.0;
  static constexpr const char* lockName = "lock";
  static constexpr const char* socketName = "socket";

  // A running instance took the lines.
  struct Forwarded {};
  // This launch is the first; it listens now.
  using First = std::shared_ptr<SocketSingleInstance>;
  // Or why neither could be had (in words).
  using Claim = std::variant<First, Forwarded, std::string>;

  // The folder of the lock and the socket: below TAVRIN_HOME when set, else
  // below $XDG_RUNTIME_DIR when it is absolute, else below the private
  // temporary folder; nothing when none can be had.
  static std::optional<std::filesystem::path> folder(const std::map<std::string, std::string>& environment);

  // Makes `folder` (0700, ours, no link) and becomes the first instance, or
  // hands `lines` to the one that runs, waiting at most `seconds` for it
  // (also for one that is still starting). Lines hold no line break.
  static Claim claim(const std::filesystem::path& folder, const std::vector<std::string>& lines,
                     double seconds = defaultSeconds);

  ~SocketSingleInstance() override;
  SocketSingleInstance(const SocketSingleInstance&) = delete;
  SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

  void setOnLaunch(std::function<void(std::vector<std::string> lines)> heard) override;
  // Stops listening, removes the socket and gives up the lock. Safe twice.
  void stop();

  // How long a connection may take to send its lines; before the first
  // launch is heard.
  void setConnectionSeconds(double seconds);

 private:
  SocketSingleInstance(int folder, int lock, int listener, int wakeRead, int wakeWrite);
  void run();
  enum class Receiving { more, done, tooLong, broken };
  // Appends what `connection` has sent so far to `text`: more to come, all
  // of it (the launch finished sending), or a limit or the connection broke.
  static Receiving receive(int connection, std::string& text);
  void deliver(std::vector<std::string> lines);
  // Logs a dropped connection, at most one line in 10 s for each reason.
  void dropped(const std::string& why);

  int folder_;
  int lock_;
  int listener_;
  int wakeRead_;
  int wakeWrite_;
  std::mutex mutex_;  // heard_, pending_, connectionSeconds_
  std::function<void(std::vector<std::string>)> heard_;
  std::vector<std::vector<std::string>> pending_;
  double connectionSeconds_ = defaultSeconds;
  bool stopped_ = false;
  // The listener thread's own.
  struct Dropped {
    std::optional<std::chrono::steady_clock::time_point> logged;
    size_t since = 0;
  };
  std::map<std::string, Dropped> dropped_;
  std::thread thread_;
};

}  // namespace platform::linux
