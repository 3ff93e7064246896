#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tavrin::test {

// Another program's text field (tests/helpers/text_field_peer), ended by its
// PID. It runs with this process's environment, or with exactly
// `environment` when one is given. Its lines are read when asked.
class FieldPeer {
 public:
  explicit FieldPeer(std::string program, const std::map<std::string, std::string>& environment = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {program.data(), nullptr};
    std::vector<std::string> pairs;
    for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& pair : pairs) envp.push_back(pair.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environment.empty() ? environ : envp.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    ::fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ~FieldPeer() {
    if (out_ >= 0) ::close(out_);
    if (pid_ <= 0 || ended_) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  FieldPeer(const FieldPeer&) = delete;
  FieldPeer& operator=(const FieldPeer&) = delete;

  // What it said so far.
  std::optional<uint64_t> window() {
    read();
    return window_;
  }
  bool focused() {
    read();
    return focused_;
  }
  std::string text() {
    read();
    return text_;
  }
  std::string selection() {
    read();
    return selection_;
  }
  std::string clipboard() {
    read();
    return clipboard_;
  }
  // For a failure's message: whether it still runs or how it ended, and the
  // last line it said.
  std::string state() {
    read();
    std::string said = "; last said: " + (last_.empty() ? std::string("nothing") : last_);
    if (pid_ <= 0) return "never started" + said;
    if (ended_) return "ended with status " + std::to_string(*ended_) + said;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return "running" + said;
    ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return "ended with status " + std::to_string(*ended_) + said;
  }

 private:
  void read() {
    char buffer[4096];
    for (ssize_t n; out_ >= 0 && (n = ::read(out_, buffer, sizeof buffer)) > 0;)
      pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
      const std::string line = pending_.substr(0, end);
      last_ = line;
      if (line.rfind("window ", 0) == 0) window_ = std::stoull(line.substr(7));
      if (line == "focus in") focused_ = true;
      if (line == "focus out") focused_ = false;
      if (line.rfind("text ", 0) == 0) text_ = line.substr(5);
      if (line.rfind("selection ", 0) == 0) selection_ = line.substr(10);
      if (line.rfind("clipboard ", 0) == 0) clipboard_ = line.substr(10);
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string last_;
  std::optional<int> ended_;  // once reaped
  std::optional<uint64_t> window_;
  bool focused_ = false;
  std::string text_;
  std::string selection_;
  std::string clipboard_;
};

}  // namespace tavrin::test
