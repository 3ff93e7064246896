#include "platform/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>

#include "core/log.h"
#include "tests/support/wait.h"

namespace platform {
namespace log_writer_test {

using tavrin::Log;

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // Everything written until the write end is closed or `seconds` pass.
  std::string readAll(double seconds) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
};

size_t occurrences(const std::string& text, const std::string& fragment) {
  size_t n = 0;
  for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
  return n;
}

LogWriterOptions to(int fd) {
  LogWriterOptions options;
  options.fd = fd;
  options.systemLog = false;
  return options;
}

TEST(LogWriter, NobodyWaitsOnAReaderThatStalledAndTheLossIsToldInOrder) {
  Pipe pipe;
  auto options = to(pipe.fds[1]);
  options.maxLines = 100;
  LogWriter writer(std::make_shared<tavrin::SystemClock>(), options);
  // Far more than the pipe and the queue hold; nobody reads yet.
  auto logged = std::async(std::launch::async, [] {
    for (int i = 0; i < 20000; ++i) Log::info("line " + std::to_string(i) + std::string(80, '.'));
    Log::info("the last line");
  });
  ASSERT_EQ(logged.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GT(writer.dropped(), 0u);

  // A reader comes back while the writer stops: the count gets through.
  auto stopped = std::async(std::launch::async, [&] { writer.stop(5); });
  const std::string text = pipe.readAll(3);
  stopped.wait();
  // Every line is either written, whole and once, or counted.
  uint64_t written = 0;
  uint64_t counted = 0;
  int64_t previous = -1;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (auto at = line.find("log: dropped "); at != std::string::npos) {
      counted += std::stoull(line.substr(at + 13));
    } else if (auto at = line.find("] line "); at != std::string::npos) {
      const int64_t number = std::stoll(line.substr(at + 7));
      EXPECT_GT(number, previous);
      previous = number;
      EXPECT_EQ(line.substr(line.size() - 80), std::string(80, '.'));
      ++written;
    } else if (line.find("] the last line") != std::string::npos) {
      ++written;
    }
  }
  EXPECT_GT(counted, 0u);
  EXPECT_EQ(counted, writer.dropped());
  EXPECT_EQ(written + counted, 20001u);
  EXPECT_NE(text.find("line 0...."), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

TEST(LogWriter, StopsInTimeWhenTheReaderNeverComesBack) {
  Pipe pipe;
  auto options = to(pipe.fds[1]);
  LogWriter writer(std::make_shared<tavrin::SystemClock>(), options);
  for (int i = 0; i < 5000; ++i) Log::info(std::string(200, 'x') + std::to_string(i));
  const auto start = std::chrono::steady_clock::now();
  writer.stop(0.3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Logging after the stop still returns at once.
  for (int i = 0; i < 10000; ++i) Log::info("after");
}

TEST(LogWriter, CollapsesRepeatedLinesAndKeepsTheRest) {
  Pipe pipe;
  {
    LogWriter writer(std::make_shared<tavrin::SystemClock>(), to(pipe.fds[1]));
    Log::info("first");
    for (int i = 0; i < 500; ++i) Log::info("no hello from 127.0.0.1");
    Log::info("last");
    writer.stop(2);
  }
  const std::string text = pipe.readAll(0.5);
  EXPECT_EQ(occurrences(text, "no hello from 127.0.0.1"), 2u) << text;
  EXPECT_EQ(occurrences(text, "no hello from 127.0.0.1 (repeated 499 times)"), 1u) << text;
  EXPECT_LT(text.find("first"), text.find("no hello"));
  EXPECT_LT(text.find("(repeated 499 times)"), text.find("last"));
  EXPECT_NE(text.find(std::string(Log::subsystem) + "[host] first"), std::string::npos);
}

TEST(LogWriter, ToldRepeatsDoNotWaitForAnotherLine) {
  Pipe pipe;
  LogWriter writer(std::make_shared<tavrin::SystemClock>(), to(pipe.fds[1]));
  Log::info("same");
  Log::info("same");
  Log::info("same");
  std::string text;
  EXPECT_TRUE(tavrin::test::waitUntil(
      [&] {
        text += pipe.readAll(0.05);
        return text.find("same (repeated 2 times)") != std::string::npos;
      },
      5));
  writer.stop(1);
}

}  // namespace log_writer_test
}  // namespace platform
