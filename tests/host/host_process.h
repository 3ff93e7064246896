#pragma once

#include <vector>

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/loopback_device.h"

namespace qel::app {

// The QelHost executable started as tools/run starts it (local connections
// allowed, any free port, no display), through /bin/sh so that a test can
// set a limit or a umask first. Killed and reaped at the end if it still runs.
class HostProcess {
 public:
  struct Setup {
    std::filesystem::path home{};
    // Shell commands run before the host replaces the shell ("ulimit -n 256").
    std::string before{};
    // Standard error into a pipe the test holds (it may never read it);
    // otherwise /dev/null.
    bool stderrPipe = false;
    // The pipe's capacity in bytes (0: the system's default).
    int stderrPipeBytes = 0;
    // The host's command-line arguments.
    std::vector<std::string> arguments{};
    // The X display it is given (by default one no server answers).
    std::string display = ":65002";
    // Folders searched for programs before /usr/bin:/bin.
    std::string pathBefore{};
    // More variables ("NAME=value"); one named above replaces it.
    std::vector<std::string> environment{};
  };

  explicit HostProcess(Setup setup);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // Its process id (the shell execs the host), while it runs.
  pid_t pid() const { return pid_; }
  // The next line on standard output, or "" after `seconds`.
  std::string readLine(double seconds);
  // The connection link it prints once it listens, and the port in it.
  const std::string& link() const { return link_; }
  uint16_t port() const { return port_; }
  bool waitForLink(double seconds = 20);
  // What the pipe holds now, without waiting for more than `seconds`.
  std::string readStderr(double seconds);
  // Signals it and waits at most `seconds` for it to end, reading standard
  // error meanwhile; its exit status, or nothing when it did not end.
  std::optional<int> terminate(int signal, double seconds, std::string* errors = nullptr);
  // Everything left on standard output (after it ended).
  std::string restOfOutput();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string pending_;
  std::string link_;
  uint16_t port_ = 0;
};

// A device that connects, says hello with the token and is answered with
// "hello"; a read waits at most `readSeconds`.
bool helloAnswered(tavrin::test::Device& device, uint16_t port, const std::string& token, double readSeconds = 10);
// Reads until a binary message (a video frame) comes; false after `messages`
// messages or a failed read.
bool receivesFrame(tavrin::test::Device& device, int messages = 200);

}  // namespace qel::app
