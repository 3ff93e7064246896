// Started by a host that moves the desktop's sound onto a sink of its own,
// holding a pipe on standard input: when the pipe closes while the host's
// record of what it moved still stands, the host ended without giving the
// sound back, and the guard does.
#include <cstdio>

#include "platform/linux/pulse_audio_system.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: tavrin-sound-guard RECORD [SERVER [COOKIE]]\n");
    return 2;
  }
  return platform::linux::PulseAudioSystem::runGuard(0, argv[1], argc >= 3 ? argv[2] : "", argc == 4 ? argv[3] : "");
}
