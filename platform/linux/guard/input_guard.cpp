// Started by a host that blocks the local keys and mice, holding a pipe on
// standard input: when the pipe closes while the host's record of what it
// switched off still stands, the host ended without giving it back, and the
// guard does.
#include <cstdio>

#include "platform/linux/xi_input_blocker.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrin-input-guard DISPLAY MARKER\n");
    return 2;
  }
  return platform::linux::XiInputBlocker::runGuard(0, argv[1], argv[2]);
}
