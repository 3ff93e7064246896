#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_output.h"

namespace tavrin::test {

// A program a drag test runs beside itself (the other side of the drag, or
// xdotool driving the pointer), with this process's environment (DISPLAY
// names the test's Xvfb). Its standard output is read line by line without
// blocking, while the test keeps Qt's loop turning. Ended by its PID and
// reaped when this object goes.
class DragChild {
 public:
  // Nothing when it cannot be started. `program` is a path, or a name
  // looked up in PATH.
  static std::unique_ptr<DragChild> start(std::vector<std::string> args) {
    const auto child = spawnWithOutput(std::move(args));
    if (!child) return nullptr;
    ::fcntl(child->output, F_SETFL, ::fcntl(child->output, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<DragChild>(new DragChild(child->pid, child->output));
  }

  ~DragChild() {
    if (!reaped_) {
      ::kill(pid_, SIGTERM);
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(out_);
  }
  DragChild(const DragChild&) = delete;
  DragChild& operator=(const DragChild&) = delete;

  // The whole lines it wrote so far.
  const std::vector<std::string>& lines() {
    char buffer[4096];
    for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      lines_.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
    return lines_;
  }
  // The first line that begins with `prefix`.
  std::optional<std::string> line(std::string_view prefix) {
    for (const auto& said : lines())
      if (said.rfind(prefix, 0) == 0) return said;
    return std::nullopt;
  }
  // Whether it has ended (it is reaped then).
  bool ended() {
    if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
  }
  bool succeeded() { return ended() && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

 private:
  DragChild(pid_t pid, int out) : pid_(pid), out_(out) {}
  pid_t pid_;
  int out_;
  bool reaped_ = false;
  int status_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
};

// xdotool's arguments for a drag with the left button from (fromX, fromY)
// to (toX, toY): pressed, moved past the toolkits' drag distance, carried
// over in steps and released after resting on the target. The pauses are
// the pointer's pace, so that each program sees the moves in turn.
inline std::vector<std::string> xdotoolDrag(int fromX, int fromY, int toX, int toY) {
  std::vector<std::string> args{"xdotool"};
  auto move = [&args](int x, int y, const char* pause) {
    for (const auto& word :
         {std::string("mousemove"), std::to_string(x), std::to_string(y), std::string("sleep"), std::string(pause)})
      args.push_back(word);
  };
  move(fromX, fromY, "0.3");
  for (const char* word : {"mousedown", "1", "sleep", "0.2"}) args.emplace_back(word);
  move(fromX + 6, fromY + 6, "0.2");
  move(fromX + 16, fromY + 16, "0.2");
  move(fromX + 30, fromY + 30, "0.8");
  constexpr int steps = 6;
  for (int step = 1; step <= steps; ++step)
    move(fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps, "0.2");
  move(toX + 4, toY + 4, "0.6");
  move(toX, toY, "0.6");
  for (const char* word : {"mouseup", "1"}) args.emplace_back(word);
  return args;
}

}  // namespace tavrin::test
