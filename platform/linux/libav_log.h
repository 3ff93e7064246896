#pragma once

#include <string>

namespace platform::linux {

// libav's messages (warnings and errors only: libx264 prints a page of
// statistics per session otherwise) go through the host's log as
// "libav: " lines instead of straight to standard error, where a stalled
// reader would stop the encoding thread. Once per process; any thread.
void routeLibavLogs();

// libav's words for one of its error codes (a negative status).
std::string libavErrorText(int status);

}  // namespace platform::linux
