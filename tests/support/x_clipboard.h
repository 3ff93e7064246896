#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/qt_loop.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace tavrin::test {

// For tests of the clipboard over Qt: a private Xvfb, Qt's loop, and xclip
// as the other program.

// The Xvfb and the one application object of this test process; nothing when
// either cannot be had (another test of the process made a plain
// QCoreApplication: CTest runs each test alone, so this only happens when the
// whole program is run by hand).
inline Xvfb* display() {
  static std::unique_ptr<Xvfb> xvfb;
  static bool tried = false;
  if (tried) return xvfb.get();
  tried = true;
  if (QCoreApplication::instance()) return nullptr;
  xvfb = Xvfb::start(640, 480);
  if (!xvfb) return nullptr;
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  static int argc = 1;
  static char name[] = "qt_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: its X connection ends with the process.
  new QGuiApplication(argc, argv);
  return xvfb.get();
}

// xclip on the test's display, run while Qt's loop keeps serving the
// clipboard; ended by its PID if it outlasts `seconds`.
struct Xclip {
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  explicit Xclip(std::vector<std::string> args) {
    // This process's own Xvfb, else the display the test named in DISPLAY.
    const auto* xvfb = display();
    const char* named = std::getenv("DISPLAY");
    args.insert(args.begin(), {"/usr/bin/xclip", "-display", xvfb ? xvfb->display() : std::string(named ? named : ""),
                               "-selection", "clipboard"});
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    in = input[1];
    out = output[0];
    ::fcntl(out, F_SETFL, O_NONBLOCK);
  }
  ~Xclip() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
  void write(const std::string& text) {
    EXPECT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in);
    in = -1;
  }
  // Its standard output once it ended; nothing when it did not end in time.
  std::optional<std::string> output(double seconds = 10.0) {
    if (in >= 0) {
      ::close(in);
      in = -1;
    }
    std::string said;
    int status = 0;
    const bool ended = spinUntil(
        [&] {
          char buffer[65536];
          for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
          if (::waitpid(pid, &status, WNOHANG) != pid) return false;
          pid = -1;
          for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
          return true;
        },
        seconds);
    if (!ended) return std::nullopt;
    return said;
  }
};

}  // namespace tavrin::test
