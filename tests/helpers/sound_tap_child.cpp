// Moves the desktop's sound onto a sink of its own (with a guard, when one
// is named), prints "tapping" and then waits: killed, it is the crash tests'
// host; given SIGTERM, it stops the tap as the host stops it and ends. With
// a fifth argument, it writes its guard's process id into that file first.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/asio_queue.h"
#include "platform/linux/pulse_audio_system.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
  auto pool = std::make_shared<tavrin::ThreadPool>(1);
  platform::linux::PulseAudioSystem::Setup setup;
  setup.server = argv[1];
  setup.record = argv[2];
  setup.guard = argv[3];
  setup.worker = tavrin::AsioQueue::make(pool, "worker");
  auto system = platform::linux::PulseAudioSystem::make(setup);
  for (int i = 0; i < 2000 && !system->connected(); ++i) usleep(5000);
  std::optional<std::string> output;
  platform::AudioSystem::SinkID sink = 0;
  if (system->defaultOutput(output) != 0 || !output) return 1;
  if (system->createSink({"Tavrin Veru", {48000, 2, tavrin::SampleFormat::float32, true}}, *output, sink) != 0)
    return 1;
  if (system->redirectPlayback(sink) != 0) return 1;
  if (argc == 5) std::ofstream(argv[4]) << system->guardPid() << "\n";
  std::printf("tapping\n");
  std::fflush(stdout);
  int received = 0;
  while (sigwait(&terminate, &received) != 0) {
  }
  system->restorePlayback(sink);
  system->destroySink(sink);
  system.reset();
  pool->stop();
  return 0;
}
