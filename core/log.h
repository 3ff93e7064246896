#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The one logging helper: one English line per message, to standard error and
// the system log. Usable from any thread; it never throws.
class Log {
 public:
  static constexpr const char* subsystem = "jp.fenwit.corvane.host";
  static constexpr const char* category = "host";

  static void info(std::string_view message) noexcept;

  // The line as standard error shows it, with the local time of `wallSeconds`
  // (seconds since 1970) in front; no line break.
  static std::string stamped(std::string_view line, double wallSeconds);

  // A sink sees each line after line breaks were folded. Returns the sink it
  // replaced; an empty sink restores the default (stderr and syslog).
  using Sink = std::function<void(std::string_view line)>;
  static Sink setSink(Sink sink);
};

// Collects the log lines written while it lives (for tests). Nested captures
// restore the previous sink when they end.
class LogCapture {
 public:
  explicit LogCapture(bool alsoDefault = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  size_t count(std::string_view fragment) const;
  // Waits until a line containing `fragment` was logged, at most `seconds`.
  bool waitFor(std::string_view fragment, double seconds) const;
  void clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  Log::Sink previous_;
};

}  // namespace tavrin
