#include "tests/host/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/client_message.h"
#include "core/server_message.h"
#include "tests/support/built_path.h"

extern char** environ;

namespace qel::app {

namespace host_process {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  return static_cast<int>(
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Appends what `fd` gives until it has nothing more within `seconds`, or
// (with `untilEnd`) until it ends.
void drain(int fd, std::string& into, double seconds, bool untilEnd) {
  const auto deadline = after(seconds);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int wait = untilEnd ? msLeft(deadline) : std::min(msLeft(deadline), 50);
    if (::poll(&p, 1, wait) <= 0) return;
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, static_cast<size_t>(n));
    if (Clock::now() >= deadline) return;
  }
}

}  // namespace host_process

HostProcess::HostProcess(Setup setup) {
  int out[2];
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (setup.stderrPipe && ::pipe2(err, O_CLOEXEC) != 0) return;
  if (setup.stderrPipeBytes > 0) ::fcntl(err[1], F_SETPIPE_SZ, setup.stderrPipeBytes);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (setup.stderrPipe)
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> settings = {
      "TAVRIN_HOME=" + setup.home.string(), "TAVRIN_ALLOW_LOCAL=1", "TAVRIN_PORT=0", "DISPLAY=" + setup.display,
      "PATH=" + (setup.pathBefore.empty() ? "" : setup.pathBefore + ":") + "/usr/bin:/bin"};
  // A variable given again replaces the default one ("TAVRIN_PORT=5391").
  for (const auto& extra : setup.environment) {
    const auto name = extra.substr(0, extra.find('=') + 1);
    auto same = std::find_if(settings.begin(), settings.end(), [&](const auto& s) { return s.rfind(name, 0) == 0; });
    if (same != settings.end()) {
      *same = extra;
    } else {
      settings.push_back(extra);
    }
  }
  std::vector<char*> env;
  for (auto& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string script = setup.before + "\nexec \"$0\" \"$@\"";
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(),
                             const_cast<char*>(tavrin::test::builtPath(QEL_HOST_EXECUTABLE))};
  for (auto& argument : setup.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, "/bin/sh", &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
  if (setup.stderrPipe) {
    ::close(err[1]);
    err_ = err[0];
  }
}

HostProcess::~HostProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

std::string HostProcess::readLine(double seconds) {
  const auto deadline = host_process::after(seconds);
  while (pending_.find('\n') == std::string::npos) {
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, host_process::msLeft(deadline)) <= 0) return {};
    char buffer[512];
    const ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<size_t>(n));
  }
  const auto end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

bool HostProcess::waitForLink(double seconds) {
  link_ = readLine(seconds);
  const std::string prefix = "corvane://127.0.0.1:";
  if (link_.rfind(prefix, 0) != 0) return false;
  port_ = static_cast<uint16_t>(std::stoi(link_.substr(prefix.size())));
  return true;
}

std::string HostProcess::readStderr(double seconds) {
  std::string text;
  if (err_ >= 0) host_process::drain(err_, text, seconds, false);
  return text;
}

std::optional<int> HostProcess::terminate(int signal, double seconds, std::string* errors) {
  if (pid_ <= 0 || ::kill(pid_, signal) != 0) return std::nullopt;
  const auto deadline = host_process::after(seconds);
  std::string ignored;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (err_ >= 0) host_process::drain(err_, errors ? *errors : ignored, 1, true);
      return status;
    }
    if (host_process::Clock::now() >= deadline) return std::nullopt;
    if (err_ >= 0)
      host_process::drain(err_, errors ? *errors : ignored, 0.01, false);
    else
      ::poll(nullptr, 0, 5);
  }
}

std::string HostProcess::restOfOutput() {
  std::string rest = pending_;
  pending_.clear();
  host_process::drain(out_, rest, 1, true);
  return rest;
}

bool helloAnswered(tavrin::test::Device& device, uint16_t port, const std::string& token, double readSeconds) {
  if (!device.connect("127.0.0.1", port)) return false;
  timeval limit{static_cast<time_t>(readSeconds), 0};
  ::setsockopt(device.ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  tavrin::ClientHello hello;
  hello.token = token;
  hello.config = {640, 2, 30};
  boost::beast::error_code ec;
  device.ws.text(true);
  device.ws.write(boost::asio::buffer(*tavrin::ClientMessage(tavrin::ClientMessage::Hello{hello}).encode()), ec);
  if (ec) return false;
  const auto answer = device.read();
  if (!std::holds_alternative<std::string>(answer)) return false;
  const auto message = tavrin::ServerMessage::decode(std::get<std::string>(answer));
  return message && message->caseName() == "hello";
}

bool receivesFrame(tavrin::test::Device& device, int messages) {
  for (int i = 0; i < messages; ++i) {
    if (!std::holds_alternative<std::string>(device.read())) return false;
    if (device.ws.got_binary()) return true;
  }
  return false;
}

}  // namespace qel::app
