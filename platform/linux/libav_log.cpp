#include "platform/linux/libav_log.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace platform::linux {

namespace {

// A codec that fails on every unit says the same line for each, some fifty
// a second: a line the same as the last is said once, and how often it came
// with the next other line.
void say(const std::string& line) {
  static std::mutex mutex;
  static std::string last;
  static uint64_t repeated = 0;
  std::lock_guard lock(mutex);
  if (line == last) {
    ++repeated;
    return;
  }
  if (repeated > 0) tavrin::Log::info("libav: (the line before came " + std::to_string(repeated) + " more times)");
  repeated = 0;
  last = line;
  tavrin::Log::info("libav: " + line);
}

void forward(void* context, int level, const char* format, va_list arguments) {
  if (level > av_log_get_level()) return;
  // A message may come in pieces; each thread gathers its own line.
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  char piece[1024];
  av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &printPrefix);
  pending += piece;
  const bool complete = !pending.empty() && pending.back() == '\n';
  if (!complete && pending.size() < 4096) return;
  while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r')) pending.pop_back();
  if (!pending.empty()) say(pending);
  pending.clear();
}

}  // namespace

void routeLibavLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(forward);
  });
}

std::string libavErrorText(int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(status, text, sizeof text) < 0) return "error " + std::to_string(status);
  return text;
}

}  // namespace platform::linux
