// What sound costs the whole host: the QelHost executable, headless (the
// synthetic screen), on a private PulseAudio server and on a private
// PipeWire with WirePlumber and pipewire-pulse, a desktop program playing a
// tone, and a device on loopback that takes video at 5 fps (acknowledging
// every frame) with sound off and with sound on at 128 kbit/s (the speakers
// muted, as by default). For each: the host's processor time (utime + stime
// of the whole process) over the run in % of one core, the frames and sound
// packets the device got, and sound on minus sound off (the mark: 2 % of one
// core or under). The host's own threads are what is counted: the sound
// server, the player and the device are other processes.
// Arguments: --seconds=S (30), --servers=pulseaudio,pipewire (both),
// --rounds=N (1: each server's off and on N times, alternating),
// --threads: the host's processor time by thread at the end of each run,
// --against=PATH: another host executable (a build of an earlier commit, say)
// measured in the same rounds, off and on, beside this build's,
// --sound=music: music-like sound (a chord that swells, with a little noise)
// instead of the tone, which the encoder codes cheapest.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_packet.h"
#include "core/client_message.h"
#include "core/video_frame.h"
#include "hostkit/session/token_store.h"
#include "platform/linux/file_keychain.h"
#include "tests/host/host_process.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/tone_player.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::ClientMessage;
using tavrin::test::PulseServer;
using tavrin::test::SoundServerKind;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// utime + stime in seconds of one /proc stat file (a process or a thread),
// with the thread's name; nothing when it cannot be read.
struct Times {
  std::string name;
  double seconds = -1;
  // Times it went to sleep (voluntary context switches): its wake-ups.
  long sleeps = 0;
};

Times timesOf(const std::filesystem::path& stat) {
  std::ifstream file(stat);
  std::string line;
  std::getline(file, line);
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) return {};
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 0; i < 13 && rest >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stol(field);
  }
  return {line.substr(open + 1, close - open - 1), double(ticks) / double(sysconf(_SC_CLK_TCK))};
}

double processSeconds(pid_t pid) { return timesOf("/proc/" + std::to_string(pid) + "/stat").seconds; }

// Each thread's time by its id.
std::map<std::string, Times> threadTimes(pid_t pid) {
  std::map<std::string, Times> threads;
  std::error_code failed;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
    auto& times = threads[task.path().filename().string()];
    times = timesOf(task.path() / "stat");
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) times.sleeps = std::atol(line.c_str() + 24);
    }
  }
  return threads;
}

// The device's reader: acknowledges every frame, counts frames and packets.
struct Reader {
  std::atomic<bool> stop{false};
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> packets{0};
  std::thread thread;

  explicit Reader(tavrin::test::Device& device) {
    thread = std::thread([this, &device] {
      while (!stop) {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        device.ws.read(buffer, ec);
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again ||
            ec == boost::beast::error::timeout)
          continue;
        if (ec) return;
        if (!device.ws.got_binary() || buffer.size() == 0) continue;
        const auto* data = static_cast<const uint8_t*>(buffer.data().data());
        if (data[0] == tavrin::AudioPacket::tag) {
          ++packets;
        } else if (auto frame = tavrin::VideoFrame::decode({data, buffer.size()})) {
          ++frames;
          device.ws.text(true);
          boost::beast::error_code ignored;
          device.ws.write(boost::asio::buffer(*ClientMessage(ClientMessage::Ack{frame->seq}).encode()), ignored);
        }
      }
    });
  }
  ~Reader() {
    stop = true;
    thread.join();
  }
};

struct Run {
  bool ok = false;
  double cpuShare = 0;
  double framesPerSecond = 0;
  double packetsPerSecond = 0;
  // Each thread's share of one core and its wake-ups a second, busiest first.
  struct Thread {
    std::string name;
    double share = 0;
    double wakeups = 0;
  };
  std::vector<Thread> threads;
};

// `executable` empty: this build's host.
Run measure(const PulseServer& pulse, bool sound, double seconds, const std::string& executable) {
  Run run;
  tavrin::test::TempHome home;
  qel::app::HostProcess host({.home = home.root(),
                              .before = executable.empty() ? "" : "exec '" + executable + "' \"$@\"",
                              .environment = {"PULSE_SERVER=" + pulse.server()}});
  if (!host.waitForLink()) return run;
  qel::TokenStore store(std::make_shared<platform::linux::FileKeychain>(home.paths().keychainFile()));
  const std::string token = store.token().value_or("");

  tavrin::test::Device device;
  if (!device.connect("127.0.0.1", host.port())) return run;
  tavrin::ClientHello hello;
  hello.token = token;
  hello.config = {640, 2, 5};
  device.sendText(*ClientMessage(ClientMessage::Hello{hello}).encode());
  if (sound) device.sendText(*ClientMessage(ClientMessage::Audio{128}).encode());
  // The reader's reads give up now and then so that it can be stopped.
  timeval limit{0, 200000};
  ::setsockopt(device.ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  Reader reader(device);

  // Settled: the first frames out, the tap made, the launch's own work done.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const auto threadsBefore = threadTimes(host.pid());
  const int64_t frames = reader.frames;
  const int64_t packets = reader.packets;
  const double before = processSeconds(host.pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double after = processSeconds(host.pid());
  const double took = since(start);
  const auto threadsAfter = threadTimes(host.pid());
  run.ok = before >= 0 && after >= 0;
  run.cpuShare = (after - before) / took * 100;
  run.framesPerSecond = double(reader.frames - frames) / took;
  run.packetsPerSecond = double(reader.packets - packets) / took;
  for (const auto& [id, times] : threadsAfter) {
    const auto was = threadsBefore.find(id);
    const bool seen = was != threadsBefore.end();
    const double spent = times.seconds - (seen ? was->second.seconds : 0);
    const long sleeps = times.sleeps - (seen ? was->second.sleeps : 0);
    if (spent > 0 || sleeps > 0)
      run.threads.push_back({times.name + " " + id, spent / took * 100, double(sleeps) / took});
  }
  std::sort(run.threads.begin(), run.threads.end(), [](const auto& a, const auto& b) { return a.share > b.share; });
  reader.stop = true;
  host.terminate(SIGTERM, 20);
  return run;
}

void printLoad(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("  load average %s: %.2f %.2f %.2f on %ld cores\n", when, load[0], load[1], load[2],
              sysconf(_SC_NPROCESSORS_ONLN));
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  double seconds = 30;
  int rounds = 1;
  bool threads = false;
  std::string against;
  bool music = false;
  std::vector<SoundServerKind> kinds{SoundServerKind::pulseAudio, SoundServerKind::pipeWire};
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--seconds=", 0) == 0) {
      seconds = std::max(1.0, std::atof(argument.c_str() + 10));
    } else if (argument.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(argument.c_str() + 9));
    } else if (argument.rfind("--against=", 0) == 0) {
      against = std::filesystem::absolute(argument.substr(10)).string();
    } else if (argument == "--sound=music" || argument == "--sound=tone") {
      music = argument == "--sound=music";
    } else if (argument == "--threads") {
      threads = true;
    } else if (argument.rfind("--servers=", 0) == 0) {
      kinds.clear();
      const std::string names = "," + argument.substr(10) + ",";
      if (names.find(",pulseaudio,") != std::string::npos) kinds.push_back(SoundServerKind::pulseAudio);
      if (names.find(",pipewire,") != std::string::npos) kinds.push_back(SoundServerKind::pipeWire);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argument.c_str());
      return 2;
    }
  }
  std::printf("the whole host's processor time, a device at 5 fps, %.0f s a run, %% of one core\n", seconds);
  bool allMet = true;
  for (const auto kind : kinds) {
    std::string why;
    auto pulse = PulseServer::start(&why, kind);
    if (!pulse) {
      std::printf("no private %s server: %s\n", tavrin::test::nameOf(kind), why.c_str());
      return 1;
    }
    auto player = music ? tavrin::test::TonePlayer::startMusic(pulse->server())
                        : tavrin::test::TonePlayer::start(pulse->server(), 440, 0.3f);
    std::printf("%s, %s\n", tavrin::test::nameOf(kind), music ? "music-like sound" : "a tone");
    printLoad("before");
    // Each build's runs, this one's first.
    std::vector<std::string> builds{""};
    if (!against.empty()) builds.push_back(against);
    std::vector<std::vector<double>> off(builds.size());
    std::vector<std::vector<double>> on(builds.size());
    for (int round = 0; round < rounds; ++round) {
      for (size_t b = 0; b < builds.size(); ++b) {
        for (const bool sound : {false, true}) {
          const Run run = measure(*pulse, sound, seconds, builds[b]);
          const char* which = b == 0 ? "" : " (against)";
          if (!run.ok) {
            std::printf("  sound %-3s%s: the host or its device did not run\n", sound ? "on" : "off", which);
            continue;
          }
          (sound ? on : off)[b].push_back(run.cpuShare);
          std::printf("  sound %-3s%s: %5.2f %%   %4.1f frames/s, %4.1f sound packets/s\n", sound ? "on" : "off", which,
                      run.cpuShare, run.framesPerSecond, run.packetsPerSecond);
          if (!threads) continue;
          for (const auto& thread : run.threads) {
            if (thread.share >= 0.05 || thread.wakeups >= 5)
              std::printf("      %-28s %5.2f %%  %6.0f wake-ups/s\n", thread.name.c_str(), thread.share,
                          thread.wakeups);
          }
        }
      }
    }
    printLoad("after");
    for (size_t b = 0; b < builds.size(); ++b) {
      if (off[b].empty() || on[b].empty()) continue;
      const double cost = median(on[b]) - median(off[b]);
      if (b > 0) {
        std::printf("  against %s: sound on - off (medians): %.2f %% of one core\n", builds[b].c_str(), cost);
        continue;
      }
      const bool met = cost <= 2;
      allMet = allMet && met;
      std::printf("  sound on - off (medians): %.2f %% of one core   goal 2 %%   %s\n", cost, met ? "met" : "missed");
    }
  }
  return allMet ? 0 : 3;
}
