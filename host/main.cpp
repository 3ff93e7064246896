// The host process: listens for devices until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "host/host_app.h"
#include "platform/linux/environment.h"
#include "platform/log_writer.h"
#include "platform/large_blocks.h"
#include "platform/open_file_limit.h"

int main() {
  const auto parsed = qel::app::HostSettings::fromEnvironment([](const char* name) { return std::getenv(name); });
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "QelHost: %s\n", error->c_str());
    return 2;
  }
  // Every thread made from here on inherits the blocked signals, so only the
  // wait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A device that vanishes mid-send (or a log reader that went away) must
  // not end the process.
  signal(SIGPIPE, SIG_IGN);
  // From here on no thread waits for standard error: a reader that stalls
  // costs log lines, not the host.
  platform::keepFewHeaps();
  platform::LogWriter log(std::make_shared<tavrin::SystemClock>());
  platform::mapLargeBlocksApart();
  // Every connection is a descriptor; run out of them as late as allowed.
  if (const auto limit = platform::raiseOpenFileLimit(); limit && limit->after != limit->before)
    tavrin::Log::info("open files: limit raised from " + std::to_string(limit->before) + " to " +
                      std::to_string(limit->after));

  qel::app::HostApp app({std::get<qel::app::HostSettings>(parsed), std::make_shared<platform::linux::Environment>(),
                         {}, 4});
  app.start([](const std::string& link) {
    // The link carries the token: standard output only, never the log.
    std::fprintf(stdout, "%s\n", link.c_str());
    std::fflush(stdout);
  });
  int received = 0;
  sigwait(&signals, &received);
  tavrin::Log::info(received == SIGINT ? "stopping (interrupted)" : "stopping (terminated)");
  app.stop();
  log.stop(0.5);
  return 0;
}
