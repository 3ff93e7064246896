// The tap's stop when the sound server does not answer, on a private
// PulseAudio server or, given --pipewire, a private PipeWire with
// WirePlumber and pipewire-pulse: a tap stands (the speakers muted, a tone
// moved onto it), the server is stopped (SIGSTOP), and the tap is stopped
// as the host stops it (give-back, recorder, sink). Printed over a few
// rounds: the stop's time with the server answering and with it stopped
// (goal: within one call's deadline, far below the host's two seconds),
// and, once the server runs again, the time until the speakers have their
// mute back and nothing of ours is left on the server. Then the same for a
// host killed while the server is stopped: the time from the thaw until its
// guard has given all back, after a short freeze (1.3 s) and a long one (30
// s by default). And a tap made and stopped while another process of the
// same data folder holds the record's lock (a host or guard stuck in a
// give-back): the time to move the streams, and the stop's. Then the server
// killed while a tap stands and started again with its speakers 1 and 3 s
// after it answers (muted as it saved them): the time from the speakers'
// coming until they play again and no record is left, with the tapping
// process running on (its connection gives back) and with it stopped while
// the server was gone (its guard does).
// Arguments: --pipewire; --rounds=N (5 by default); --guard=PATH (another
// build's tavrin-sound-guard, for a comparison); --long=S (the long
// freeze, 0: none).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/asio_queue.h"
#include "core/log.h"
#include "platform/linux/pulse_audio_system.h"
#include "tests/support/built_path.h"
#include "tests/support/child_output.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/tone_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::linux::PulseAudioSystem;
constexpr tavrin::AudioFormat floatStereo{48000, 2, tavrin::SampleFormat::float32, true};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool speakersMuted(const tavrin::test::PulseServer& pulse) {
  return pulse.pactl({"get-sink-mute", tavrin::test::PulseServer::sink}).value_or("").find("yes") != std::string::npos;
}

bool oursLeft(const tavrin::test::PulseServer& pulse) {
  for (const auto& name : pulse.sinks()) {
    if (PulseAudioSystem::isOurs(name)) return true;
  }
  return false;
}

// Waits for `done` at most `seconds`; the time it took, or -1.
template <class Done>
double timeUntil(Done done, double seconds = 20) {
  const auto start = Clock::now();
  while (!done()) {
    if (since(start) > seconds) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return since(start);
}

struct Round {
  double redirect = -1;
  double stop = -1;
  double back = -1;
};

// The record's lock, held by this process as another host's would be.
struct LockHeld {
  int fd = -1;
  explicit LockHeld(const std::filesystem::path& record) {
    std::filesystem::create_directories(record.parent_path());
    fd = open((record.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~LockHeld() {
    if (fd >= 0) close(fd);
  }
  LockHeld(const LockHeld&) = delete;
  LockHeld& operator=(const LockHeld&) = delete;
};

// One tap made and stopped; the server stopped before the stop when
// `frozen`; the record's lock held elsewhere all along when `locked`.
Round round(tavrin::test::PulseServer& pulse, bool frozen, bool locked = false) {
  Round result;
  tavrin::test::TempHome home;
  std::optional<LockHeld> lock;
  if (locked && (lock.emplace(home.paths().appSupport() / "sound-moved.json"), lock->fd < 0)) return result;
  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  PulseAudioSystem::Setup setup;
  setup.server = pulse.server();
  setup.record = home.paths().appSupport() / "sound-moved.json";
  setup.worker = tavrin::AsioQueue::make(pool, "worker");
  auto audio = tavrin::AsioQueue::make(pool, "audio");
  auto system = PulseAudioSystem::make(setup);
  if (timeUntil([&] { return system->connected(); }, 5) < 0) return result;
  std::optional<std::string> output;
  platform::AudioSystem::SinkID sink = 0;
  platform::AudioSystem::RecorderID recorder = 0;
  if (system->defaultOutput(output) != 0 || !output ||
      system->createSink({"Tavrin Veru", floatStereo}, *output, sink) != 0 ||
      system->createRecorder(
          sink, floatStereo, 0, audio, [](const platform::IOCycle&) {}, recorder) != 0 ||
      system->startRecorder(recorder) != 0) {
    return result;
  }
  const auto redirecting = Clock::now();
  if (system->redirectPlayback(sink) != 0) return result;
  result.redirect = since(redirecting);
  if (timeUntil([&] { return speakersMuted(pulse); }, 5) < 0) return result;
  if (frozen) {
    pulse.freeze();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const auto start = Clock::now();
  system->restorePlayback(sink);
  system->destroyRecorder(recorder);
  system->destroySink(sink);
  result.stop = since(start);
  if (frozen) pulse.thaw();
  result.back = timeUntil([&] { return !speakersMuted(pulse) && !oursLeft(pulse); });
  system.reset();
  pool->stop();
  return result;
}

// A tapping process (with its guard) on `pulse`, writing `record`; whether
// it said it taps and the speakers went quiet within 5 s.
struct TappingChild {
  pid_t pid = 0;
  bool tapping = false;
};
std::optional<TappingChild> startTapping(tavrin::test::PulseServer& pulse, const std::filesystem::path& record,
                                         const std::string& guard) {
  const auto child = tavrin::test::spawnWithOutput(
      {tavrin::test::builtPath(TAVRIN_SOUND_TAP_CHILD), pulse.server(), record.string(), guard});
  if (!child) return std::nullopt;
  std::string line;
  char c = 0;
  while (read(child->output, &c, 1) == 1 && c != '\n') line += c;
  close(child->output);
  return TappingChild{child->pid, line == "tapping" && timeUntil([&] { return speakersMuted(pulse); }, 5) >= 0};
}

// A tapping host with its guard, killed while the server is stopped; the
// server runs again `frozen` seconds after (longer than one call's
// deadline). The time from then until the guard has given all back.
double guardRound(tavrin::test::PulseServer& pulse, const std::string& guard, double frozen = 1.3) {
  tavrin::test::TempHome home;
  const auto record = home.paths().appSupport() / "sound-moved.json";
  const auto child = startTapping(pulse, record, guard);
  if (!child) return -1;
  const bool tapping = child->tapping;
  pulse.freeze();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(child->pid, SIGKILL);
  while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(frozen));
  pulse.thaw();
  if (!tapping) return -1;
  return timeUntil([&] { return !speakersMuted(pulse) && !oursLeft(pulse) && !std::filesystem::exists(record); });
}

// A tapping process (with its guard), the server killed and started again
// with its speakers `after` seconds after it answers; the process stopped
// while the server was gone when `stopped`, running on otherwise. The time
// from the speakers' coming until they play and no record is left.
double lateRound(tavrin::test::PulseServer& pulse, const std::string& guard, double after, bool stopped) {
  tavrin::test::TempHome home;
  const auto record = home.paths().appSupport() / "sound-moved.json";
  const auto child = startTapping(pulse, record, guard);
  if (!child) return -1;
  const bool tapping = child->tapping;
  pulse.stop();
  auto end = [&] {
    kill(child->pid, SIGTERM);
    while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  if (stopped) end();
  Clock::time_point appeared;
  const bool restarted = pulse.restartWithLateSpeakers(after, &appeared);
  double back = -1;
  if (tapping && restarted) {
    timeUntil([&] { return !speakersMuted(pulse) && !std::filesystem::exists(record); });
    back = std::chrono::duration<double>(Clock::now() - appeared).count();
  }
  if (!stopped) end();
  return back;
}

void print(const char* what, std::vector<double> values, double goal) {
  std::sort(values.begin(), values.end());
  const bool failed = values.empty() || values.front() < 0;
  if (failed) {
    std::printf("  %-44s failed\n", what);
    return;
  }
  std::printf("  %-44s min %6.0f ms  median %6.0f ms  max %6.0f ms  %s\n", what, values.front() * 1000,
              values[values.size() / 2] * 1000, values.back() * 1000,
              goal <= 0 ? "" : (values.back() <= goal ? "(goal met)" : "(over the goal)"));
}

}  // namespace

int main(int argc, char** argv) {
  auto kind = tavrin::test::SoundServerKind::pulseAudio;
  int rounds = 5;
  std::string guard = tavrin::test::builtPath(TAVRIN_SOUND_GUARD);
  double longFreeze = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--pipewire") kind = tavrin::test::SoundServerKind::pipeWire;
    if (argument.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(argument.c_str() + 9));
    if (argument.rfind("--guard=", 0) == 0) guard = argument.substr(8);
    if (argument.rfind("--long=", 0) == 0) longFreeze = std::max(0.0, std::atof(argument.c_str() + 7));
  }
  tavrin::LogCapture quiet;
  std::string why;
  auto pulse = tavrin::test::PulseServer::start(&why, kind);
  if (!pulse) {
    std::printf("no private %s server: %s\n", tavrin::test::nameOf(kind), why.c_str());
    return 1;
  }
  auto tone = tavrin::test::TonePlayer::start(pulse->server(), 440, 0.3f);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("the tap's stop on %s, %d rounds; load average %.2f %.2f %.2f on %ld cores\n", tavrin::test::nameOf(kind),
              rounds, load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
  for (const bool frozen : {false, true}) {
    std::vector<double> stops;
    std::vector<double> backs;
    for (int i = 0; i < rounds; ++i) {
      const auto measured = round(*pulse, frozen);
      stops.push_back(measured.stop);
      backs.push_back(measured.back);
    }
    print(frozen ? "stop, the server stopped" : "stop, the server answering", stops,
          frozen ? PulseAudioSystem::callSeconds + 0.2 : 0);
    print(frozen ? "all given back after it runs again" : "all given back after the stop", backs, 0);
  }
  {
    std::vector<double> redirects;
    std::vector<double> stops;
    for (int i = 0; i < rounds; ++i) {
      const auto measured = round(*pulse, false, true);
      redirects.push_back(measured.redirect);
      stops.push_back(measured.stop);
    }
    print("tap, the record's lock held elsewhere", redirects, 0);
    print("stop, the record's lock held elsewhere", stops, 0);
  }
  std::vector<double> guardBacks;
  for (int i = 0; i < rounds; ++i) guardBacks.push_back(guardRound(*pulse, guard));
  print("a killed host's guard, after a 1.3 s freeze", guardBacks, 0.5);
  if (longFreeze > 0) {
    // A few rounds: each waits the whole freeze.
    std::vector<double> longBacks;
    for (int i = 0; i < std::min(rounds, 3); ++i) longBacks.push_back(guardRound(*pulse, guard, longFreeze));
    const std::string what = "the same, after a " + std::to_string(int(longFreeze)) + " s freeze";
    print(what.c_str(), longBacks, 0.5);
  }
  tone.reset();
  for (const double after : {1.0, 3.0}) {
    for (const bool stopped : {false, true}) {
      std::vector<double> backs;
      for (int i = 0; i < rounds; ++i) backs.push_back(lateRound(*pulse, guard, after, stopped));
      const std::string what = std::string("speakers ") + std::to_string(int(after)) + " s late, " +
                               (stopped ? "stopped (guard)" : "running");
      print(what.c_str(), backs, 2);
    }
  }
  return 0;
}
