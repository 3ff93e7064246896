// Started by a host that blocks the local keys and mice, or (--key-repeat)
// that keeps the server from repeating the keys a device holds, holding a
// pipe on standard input: when the pipe closes while the host's record of
// what it switched off still stands, the host ended without giving it back,
// and the guard does.
#include <cstdio>
#include <cstring>

#include "platform/linux/x11_key_repeat.h"
#include "platform/linux/xi_input_blocker.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--key-repeat") == 0)
    return platform::linux::X11KeyRepeat::runGuard(0, argv[2], argv[3]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrin-input-guard [--key-repeat] DISPLAY MARKER\n");
    return 2;
  }
  return platform::linux::XiInputBlocker::runGuard(0, argv[1], argv[2]);
}
