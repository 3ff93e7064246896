#include "core/log.h"

#include <syslog.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>

namespace tavrin {

namespace {

std::mutex& sinkMutex() {
  static std::mutex mutex;
  return mutex;
}

Log::Sink& currentSink() {
  static Log::Sink sink;
  return sink;
}

void writeDefault(std::string_view line) {
  static std::once_flag opened;
  std::call_once(opened, [] { openlog(Log::subsystem, LOG_PID, LOG_USER); });
  const std::string text = Log::stamped(line, static_cast<double>(std::time(nullptr)));
  std::fprintf(stderr, "%s\n", text.c_str());
  syslog(LOG_NOTICE, "[%s] %.*s", Log::category, static_cast<int>(line.size()), line.data());
}

}  // namespace

std::string Log::stamped(std::string_view line, double wallSeconds) {
  char stamp[32] = {};
  const auto seconds = static_cast<std::time_t>(wallSeconds);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
  std::string text(stamp);
  text += ' ';
  text += subsystem;
  text += '[';
  text += category;
  text += "] ";
  text += line;
  return text;
}

void Log::info(std::string_view message) noexcept {
  try {
    // One message is one line: fold breaks so nothing can forge a second line.
    std::string line(message);
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::lock_guard lock(sinkMutex());
    if (currentSink())
      currentSink()(line);
    else
      writeDefault(line);
  } catch (...) {
  }
}

Log::Sink Log::setSink(Sink sink) {
  std::lock_guard lock(sinkMutex());
  Sink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

struct LogCapture::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::string> lines;
};

LogCapture::LogCapture(bool alsoDefault) : state_(std::make_shared<State>()) {
  auto state = state_;
  previous_ = Log::setSink([state, alsoDefault](std::string_view line) {
    {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(line);
    }
    state->changed.notify_all();
    if (alsoDefault) writeDefault(line);
  });
}

LogCapture::~LogCapture() { Log::setSink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

size_t LogCapture::count(std::string_view fragment) const {
  std::lock_guard lock(state_->mutex);
  size_t n = 0;
  for (const auto& line : state_->lines)
    if (line.find(fragment) != std::string::npos) ++n;
  return n;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

bool LogCapture::waitFor(std::string_view fragment, double seconds) const {
  std::unique_lock lock(state_->mutex);
  auto has = [&] {
    for (const auto& line : state_->lines)
      if (line.find(fragment) != std::string::npos) return true;
    return false;
  };
  return state_->changed.wait_for(lock, std::chrono::duration<double>(seconds), has);
}

void LogCapture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace tavrin
