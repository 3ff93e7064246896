#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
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

// A drag with the left button from (fromX, fromY) to (toX, toY), driven one
// step at a time, each step an xdotool run of its own: pressed, moved past
// the toolkits' drag distance, carried over once the source says its drag
// has `started`, and released once the target has `answered` (the source
// knows whether it takes the drop). On a slow machine the drag goes slower
// instead of out of order: moves made before the source's drag loop runs
// never reach the target, and a release before the target's answer is a
// refusal. `advance` never blocks, so that it can be called from a timer
// while this process is itself the source, inside its drag loop.
class SteppedDrag {
 public:
  SteppedDrag(int fromX, int fromY, int toX, int toY, std::function<bool()> started, std::function<bool()> answered,
              double seconds)
      : deadline_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(seconds))) {
    auto move = [this](const char* name, int x, int y, std::function<bool()> after = nullptr) {
      steps_.push_back({name, {"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, std::move(after)});
    };
    move("to the source", fromX, fromY);
    steps_.push_back({"press", {"xdotool", "mousedown", "1"}, nullptr});
    for (int d : {6, 16, 30}) move("past the drag distance", fromX + d, fromY + d);
    constexpr int carried = 6;
    for (int step = 1; step <= carried; ++step)
      move("carried over once the drag started", fromX + (toX - fromX) * step / carried,
           fromY + (toY - fromY) * step / carried, step == 1 ? std::move(started) : nullptr);
    steps_.push_back({"released once the target answered", {"xdotool", "mouseup", "1"}, std::move(answered)});
  }
  SteppedDrag(const SteppedDrag&) = delete;
  SteppedDrag& operator=(const SteppedDrag&) = delete;

  // Starts the next step once the one before has ended and the step's
  // condition holds. Past the deadline the drag fails, and the button is
  // let go so that the source's drag loop ends.
  void advance() {
    if (running_) {
      if (!running_->ended()) return;
      const bool ran = running_->succeeded();
      running_.reset();
      if (!ran && !failed_) failed_ = "xdotool failed at: " + steps_[next_ - 1].name;
    }
    if (failed_ || next_ == steps_.size()) return;
    Step& step = steps_[next_];
    if (step.after && !step.after()) {
      if (std::chrono::steady_clock::now() < deadline_) return;
      failed_ = "timed out before: " + step.name;
      running_ = DragChild::start({"xdotool", "mouseup", "1"});
      return;
    }
    running_ = DragChild::start(step.args);
    ++next_;
    if (!running_) failed_ = "xdotool did not start for: " + step.name;
  }
  // Nothing runs and nothing more will: released, or failed (and let go).
  bool over() const { return !running_ && (failed_ || next_ == steps_.size()); }
  // What went wrong (the step it stopped at), once the drag has failed.
  const std::optional<std::string>& failed() const { return failed_; }

 private:
  struct Step {
    std::string name;
    std::vector<std::string> args;
    // What must hold before it starts; nothing: it follows the step before.
    std::function<bool()> after;
  };
  std::chrono::steady_clock::time_point deadline_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  std::unique_ptr<DragChild> running_;
  std::optional<std::string> failed_;
};

}  // namespace tavrin::test
