// Blocks the local keys and mice of a display with a guard, prints the
// guard's process id and then waits to be killed: the crash tests' host.
#include <unistd.h>

#include <cstdio>

#include "platform/linux/xi_input_blocker.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto blocker = platform::linux::XiInputBlocker::make({argv[1], argv[2], nullptr, argv[3]});
  if (blocker->start() != platform::InputBlocker::Start::blocking) return 1;
  std::printf("%d\n", static_cast<int>(blocker->guardPid()));
  std::fflush(stdout);
  for (;;) pause();
}
