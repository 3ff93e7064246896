#include "platform/linux/libav_log.h"

#include <cstdarg>
#include <mutex>
#include <string>

#include "core/log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace platform::linux {

namespace {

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
  if (!pending.empty()) tavrin::Log::info("libav: " + pending);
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

}  // namespace platform::linux
