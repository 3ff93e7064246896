// The sound path from the desktop's sound server to the AAC packet that
// leaves for the device, on a private PulseAudio server or, given
// --pipewire, a private PipeWire with WirePlumber and pipewire-pulse (stream
// routes remembered, as a desktop's), at 128 kbit/s, printed side by side:
// - asks: the device asks for sound -> the first packet (goal 0.2 s), over
//   a few asks, a tone playing, tapped and untapped (the default output's
//   monitor recorded, the speakers playing);
// - tone: the longest hole in a 65 s 1 kHz tone (sound that truly repeats:
//   the stuck-sound watch remakes the tap) with a change of the default
//   output in it (goal 50 ms): the sound the device misses, not the gaps
//   between packets, which are shown beside it;
// - clicks: a program in another process plays short clicks at uneven,
//   known times; the device side decodes the packets and finds each click.
//   The delay from a click's playing (handed to the server) to the packet
//   after which the device can play it, tapped (the speakers muted) and
//   untapped (the same recorder on the default output's monitor, the
//   speakers playing), side by side (goal: tapped at most 30 ms above
//   untapped), and the processor time of this process's sound path while
//   tapped (the mark: under 2 % of one core).
// Arguments: the click player's buffer in milliseconds (20 by default);
// --parts=asks,tone,clicks (all by default); --threads: the processor time
// of each thread of this process at the end; --pipewire: tap PipeWire.
#include <fcntl.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/process_time.h"
#include "client/audio_decoder.h"
#include "core/asio_queue.h"
#include "core/clock.h"
#include "core/log.h"
#include "hostkit/stream/capture_sound.h"
#include "platform/linux/aac_converter.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/pulse_audio_system.h"
#include "tests/support/pulse_server.h"
#include "tests/support/tone_player.h"

extern char** environ;

namespace {

constexpr double runSeconds = 15;
constexpr double toneSeconds = 65;
constexpr uint32_t fragment = 480;

double monotonic() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The clicks: a 5 ms burst of 2 kHz, well inside what the AAC encoder
// keeps, at the start of a 10 ms fragment, at uneven gaps of 250 to 450 ms,
// so that only the true delay lines every click up with the sound that
// carried it, however long that delay is.
struct Click {
  // When the player had handed the click to the server, and the latency
  // the server then told it (how long until it is heard).
  double handed = 0;
  double latency = 0;
};

int clickGap(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return 25 + int((seed >> 16) % 21);
}

// The player, this program started again with --play-clicks (the tap
// leaves its own process's sound out, and libpulse refuses a child forked
// from a process that used it): plays 10 ms fragments with a small buffer,
// a click now and then, and writes each click's times to `pipe`.
int playClicks(const std::string& server, int pipe, double bufferMs) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attributes{};
  attributes.maxlength = uint32_t(-1);
  attributes.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(bufferMs * 1000), &spec));
  attributes.prebuf = uint32_t(-1);
  attributes.minreq = uint32_t(-1);
  int error = 0;
  pa_simple* out = pa_simple_new(server.c_str(), "click player", PA_STREAM_PLAYBACK, nullptr, "clicks", &spec, nullptr,
                                 &attributes, &error);
  if (!out) return 1;
  std::vector<float> silence(fragment * 2, 0.0f);
  std::vector<float> click = silence;
  constexpr uint32_t burst = 240;
  for (uint32_t i = 0; i < burst; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * M_PI * i / burst);
    click[2 * i] = click[2 * i + 1] = float(0.5 * window * std::sin(2 * M_PI * 2000 * i / 48000.0));
  }
  uint32_t seed = 7;
  int next = 100 + clickGap(seed);
  const double end = monotonic() + runSeconds + 3;
  for (int n = 0; monotonic() < end; ++n) {
    const bool clicking = n == next;
    if (clicking) next += clickGap(seed);
    const auto& chunk = clicking ? click : silence;
    if (pa_simple_write(out, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
    if (clicking) {
      const double handed = monotonic();
      const pa_usec_t latency = pa_simple_get_latency(out, &error);
      // The fragment's first sample is heard once the buffer before it is.
      const Click times{handed, std::max(0.0, double(latency) / 1e6 - double(fragment) / 48000)};
      if (write(pipe, &times, sizeof times) != sizeof times) break;
    }
  }
  pa_simple_free(out);
  return 0;
}

struct Sent {
  double at;
  tavrin::AudioPacket packet;
};

struct Measured {
  // Milliseconds from each click's playing to the packet after which the device
  // can play it, and the latency the server told the player for it.
  std::vector<double> delays;
  std::vector<double> told;
  size_t played = 0;
  size_t heard = 0;
  size_t packets = 0;
  // Times the tap was made again during the run.
  size_t remakes = 0;
  double cpuShare = 0;
  bool muted = false;
};

std::pair<double, double> percentiles(std::vector<double> values) {
  if (values.empty()) return {0, 0};
  std::sort(values.begin(), values.end());
  const double median = values[values.size() / 2];
  const double p99 = values[std::min(values.size() - 1, size_t(std::ceil(0.99 * double(values.size()))) - 1)];
  return {median, p99};
}

struct Path {
  std::shared_ptr<tavrin::ThreadPool> pool = std::make_shared<tavrin::ThreadPool>(2);
  std::shared_ptr<platform::linux::PulseAudioSystem> system;
  tavrin::QueuePtr audio = tavrin::AsioQueue::make(pool, "tavrin.audio");
  std::shared_ptr<qel::CaptureSound> sound;
  std::mutex mutex;
  std::vector<Sent> sent;
  std::optional<platform::AudioSystem::RecorderID> untapped;

  explicit Path(const std::string& server) {
    platform::linux::PulseAudioSystem::Setup setup;
    setup.server = server;
    setup.worker = tavrin::AsioQueue::make(pool, "tavrin.sound");
    system = platform::linux::PulseAudioSystem::make(setup);
    while (!system->connected()) usleep(5000);
    sound =
        qel::CaptureSound::make({audio, tavrin::AsioQueue::make(pool, "main"), std::make_shared<tavrin::SystemClock>(),
                                 std::make_shared<platform::linux::AacConverterFactory>(), system,
                                 tavrin::AsioQueue::make(pool, "tavrin.worker")},
                                nullptr);
  }
  ~Path() {
    sound->setAudio(0, nullptr);
    while (sound->mutesMac()) usleep(5000);
    if (untapped) system->destroyRecorder(*untapped);
    sound.reset();
    system.reset();
    pool->stop();
  }
  // Tapped: the speakers muted. Untapped: the default output's monitor, as
  // the capture stream carries it.
  void ask(bool tapped) {
    sound->setMuteMac(tapped);
    if (!tapped && !untapped) {
      platform::AudioSystem::RecorderID id = 0;
      const auto format = qel::SystemAudioTap::format;
      // Held weakly, as the capture stream holds it: a chunk already queued
      // runs after the recorder is destroyed, maybe while the sound goes.
      std::weak_ptr<qel::CaptureSound> weak = sound;
      system->createRecorder(
          std::nullopt, format, tavrin::AudioPacket::framesPerPacket, audio,
          [weak, format](const platform::IOCycle& cycle) {
            auto sound = weak.lock();
            if (!sound) return;
            if (auto buffer = qel::SystemAudioTap::copy(cycle, format)) sound->streamSound(*buffer);
          },
          id);
      system->startRecorder(id);
      untapped = id;
    }
    sound->setAudio(128, [this](const tavrin::AudioPacket& packet) {
      const double at = monotonic();
      std::lock_guard lock(mutex);
      sent.push_back({at, packet});
    });
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return sent.size();
  }
};

// The device's side: decodes every packet in order and gives, for each
// click it hears (a loud sample with none in the 100 ms before it), when
// the packet whose decoding holds it left: from then on the device can
// play it.
std::vector<double> heardClicks(const std::vector<Sent>& sent) {
  tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
  std::vector<double> onsets;
  size_t sinceLoud = 4800;
  for (const auto& s : sent) {
    const auto buffer = decoder.decode(s.packet);
    if (!buffer || buffer->buffers.empty()) continue;
    const auto* samples = reinterpret_cast<const float*>(buffer->buffers[0].data());
    for (uint32_t i = 0; i < buffer->usableFrames(); ++i) {
      if (std::fabs(samples[i]) <= 0.15f) {
        ++sinceLoud;
        continue;
      }
      if (sinceLoud >= 4800) onsets.push_back(s.at);
      sinceLoud = 0;
    }
  }
  return onsets;
}

// Pairs the clicks heard with the clicks played: the delay that most pairs
// share (clicks come at uneven gaps, so a wrong pairing scatters), then
// each click heard with the played one nearest that delay. The delays of
// the pairs, with the played clicks' told latencies.
void pairClicks(const std::vector<double>& heard, const std::vector<Click>& played, Measured& measured) {
  constexpr double bin = 0.005;
  constexpr double longest = 5;
  std::vector<int> bins(size_t(longest / bin) + 1, 0);
  for (const double at : heard) {
    for (const auto& click : played) {
      const double delay = at - click.handed;
      if (delay >= 0 && delay < longest) ++bins[size_t(delay / bin)];
    }
  }
  // Three bins wide: a delay near a bin's edge counts whole.
  size_t best = 0;
  int most = 0;
  for (size_t i = 1; i + 1 < bins.size(); ++i) {
    const int sum = bins[i - 1] + bins[i] + bins[i + 1];
    if (sum > most) {
      most = sum;
      best = i;
    }
  }
  if (most == 0) return;
  const double typical = (double(best) + 0.5) * bin;
  std::vector<bool> used(played.size(), false);
  for (const double at : heard) {
    size_t pick = played.size();
    double nearest = 0.06;
    for (size_t j = 0; j < played.size(); ++j) {
      const double off = std::fabs(at - played[j].handed - typical);
      if (!used[j] && off < nearest) {
        nearest = off;
        pick = j;
      }
    }
    if (pick == played.size()) continue;
    used[pick] = true;
    measured.delays.push_back((at - played[pick].handed) * 1000);
    measured.told.push_back(played[pick].latency * 1000);
  }
}

// The click player, this program again: its pid and the pipe its clicks
// come through (-1: none).
struct Player {
  pid_t pid = 0;
  int clicks = -1;
};

Player startPlayer(const std::string& server, double bufferMs) {
  int clicks[2];
  if (pipe2(clicks, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, clicks[1], STDOUT_FILENO);
  std::vector<std::string> arguments{"bench_sound_path", "--play-clicks", server, std::to_string(bufferMs)};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t player = 0;
  const int spawned = posix_spawn(&player, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(clicks[1]);
  if (spawned != 0) {
    close(clicks[0]);
    return {};
  }
  return {player, clicks[0]};
}

// How the clicks reach the device: through the tap or not; the player
// playing before the device asks (its stream is moved onto the tap) or
// starting while the tap stands; the default output changed to another
// (the tap made again) before the clicks are measured.
struct Scenario {
  bool tapped = true;
  bool playerFirst = true;
  bool outputChange = false;
};

Measured clicksThrough(tavrin::test::PulseServer& pulse, double bufferMs, Scenario scenario) {
  const std::string server = pulse.server();
  const bool tapped = scenario.tapped;
  const bool playerFirst = scenario.playerFirst;
  Measured measured;
  tavrin::LogCapture log;
  Player player = playerFirst ? startPlayer(server, bufferMs) : Player{};
  Path path(server);
  path.ask(tapped);
  if (!playerFirst) {
    while (tapped && !path.sound->mutesMac()) usleep(5000);
    player = startPlayer(server, bufferMs);
  }
  if (player.clicks < 0) return measured;
  std::optional<std::string> headset;
  if (scenario.outputChange) {
    usleep(500000);
    headset = pulse.pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
    pulse.pactl({"set-default-sink", "headset"});
  }
  // Settle, then measure the processor time over the run.
  usleep(1500000);
  const double cpuStart = tavrin::bench::processSeconds();
  const double wallStart = monotonic();
  usleep(useconds_t(runSeconds * 1e6));
  measured.cpuShare = (tavrin::bench::processSeconds() - cpuStart) / (monotonic() - wallStart) * 100;
  measured.muted = path.sound->mutesMac();
  // Sound off only once the last clicks had time to come through.
  std::vector<Click> played;
  for (Click click; read(player.clicks, &click, sizeof click) == sizeof click;) played.push_back(click);
  close(player.clicks);
  waitpid(player.pid, nullptr, 0);
  path.sound->setAudio(0, nullptr);
  measured.played = played.size();
  measured.remakes = log.count("making the tap again");

  std::lock_guard lock(path.mutex);
  measured.packets = path.sent.size();
  const auto heard = heardClicks(path.sent);
  measured.heard = heard.size();
  pairClicks(heard, played, measured);
  if (headset) {
    pulse.pactl({"set-default-sink", tavrin::test::PulseServer::sink});
    pulse.pactl({"unload-module", *headset});
  }
  return measured;
}

// When the first packet whose decoded sound is plainly not silence left.
std::optional<double> firstSounding(const std::vector<Sent>& sent) {
  tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
  for (const auto& s : sent) {
    const auto buffer = decoder.decode(s.packet);
    if (!buffer || buffer->buffers.empty()) continue;
    const auto* samples = reinterpret_cast<const float*>(buffer->buffers[0].data());
    for (uint32_t i = 0; i < buffer->usableFrames(); ++i) {
      if (std::fabs(samples[i]) > 0.1f) return s.at;
    }
  }
  return std::nullopt;
}

// What the device got of a steady tone, decoded packet by packet from the
// first that carries it. Packets leave two AAC units at a time (the sink
// hands over two at once), so a gap between packets is no hole by itself:
// sound is missing only where the packets fall behind the time the sound
// took, or where they carry silence.
struct ToneReceived {
  // The longest time between two packets.
  double longestGap = 0;
  // Sound that never came: the most the packets fell behind at one place
  // (from the second before to the second after), and over the whole tone.
  double longestLost = 0;
  double lost = 0;
  // The longest run of silence inside the tone (1 ms steps).
  double longestSilence = 0;
};

ToneReceived receivedTone(const std::vector<Sent>& sent, double from) {
  constexpr double rate = 48000;
  constexpr uint32_t step = 48;
  tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
  // Per packet: when it left and how long the packets were behind then
  // (its time less the sound carried before it).
  std::vector<std::pair<double, double>> behind;
  double carried = 0;
  double silence = 0;
  int sounding = 0;
  ToneReceived received;
  for (const auto& s : sent) {
    if (s.at < from) continue;
    const auto buffer = decoder.decode(s.packet);
    if (!buffer || buffer->buffers.empty()) continue;
    const auto* samples = reinterpret_cast<const float*>(buffer->buffers[0].data());
    const uint32_t frames = buffer->usableFrames();
    float loudest = 0;
    for (uint32_t i = 0; i < frames * buffer->format.channels; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
    // From the first of a run of loud packets: the tone as it plays on,
    // not its onset.
    if (behind.empty()) {
      sounding = loudest < 0.1f ? 0 : sounding + 1;
      if (sounding < 5) continue;
    }
    if (!behind.empty()) received.longestGap = std::max(received.longestGap, s.at - behind.back().first);
    behind.emplace_back(s.at, s.at - carried / rate);
    carried += frames;
    // A millisecond holds a whole period of the tone: quiet there is silence.
    for (uint32_t at = 0; at + step <= frames; at += step) {
      float peak = 0;
      for (uint32_t i = at * buffer->format.channels; i < (at + step) * buffer->format.channels; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
      silence = peak < 0.05f ? silence + step / rate : 0;
      received.longestSilence = std::max(received.longestSilence, silence);
    }
  }
  // The least a packet was behind within a window: the packets that came
  // late in a pair do not count.
  auto least = [&](double start, double end) {
    double value = INFINITY;
    for (const auto& [at, late] : behind)
      if (at >= start && at < end) value = std::min(value, late);
    return value;
  };
  if (behind.size() < 2) return received;
  const double first = behind.front().first;
  const double last = behind.back().first;
  received.lost = std::max(0.0, least(last - 2, last + 1) - least(first, first + 2));
  for (const auto& [at, late] : behind) {
    if (at - first < 1 || last - at < 1) continue;
    received.longestLost = std::max(received.longestLost, least(at, at + 1) - least(at - 1, at));
  }
  return received;
}

void printThreads() {
  // Where it went, by thread (since the start, settling included).
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    const auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 0; i < 13 && rest >> field; ++i) {
      if (i == 11 || i == 12) ticks += std::stol(field);
    }
    std::printf("  thread %-16s %.2f s\n", line.substr(open + 1, close - open - 1).c_str(),
                double(ticks) / double(sysconf(_SC_CLK_TCK)));
  }
}

// One row of the table: what, the figure, the goal and whether it is met.
void row(const char* what, const std::string& figure, const std::string& goal = "", std::optional<bool> met = {},
         const std::string& note = "") {
  std::printf("  %-44s %-18s %-14s %-7s %s\n", what, figure.c_str(), goal.c_str(), met ? (*met ? "met" : "missed") : "",
              note.c_str());
}

std::string ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld ms", std::lround(value));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--play-clicks")
    return playClicks(argv[2], STDOUT_FILENO, std::atof(argv[3]));
  // The click player's buffer: 20 ms by default, a player made for low
  // latency; desktop players keep 100 ms and more.
  double bufferMs = 20;
  std::string parts = "asks,tone,clicks";
  bool threads = false;
  auto kind = tavrin::test::SoundServerKind::pulseAudio;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--parts=", 0) == 0) {
      parts = argument.substr(8);
    } else if (argument == "--threads") {
      threads = true;
    } else if (argument == "--pipewire") {
      kind = tavrin::test::SoundServerKind::pipeWire;
    } else {
      bufferMs = std::max(5.0, std::atof(argument.c_str()));
    }
  }
  auto wanted = [&](const std::string& part) {
    return ("," + parts + ",").find("," + part + ",") != std::string::npos;
  };
  // Quiet: the host's log lines are counted where they matter, not shown.
  tavrin::LogCapture log;
  std::string why;
  auto pulse = tavrin::test::PulseServer::start(&why, kind);
  if (!pulse) {
    std::printf("no private %s server: %s\n", tavrin::test::nameOf(kind), why.c_str());
    return 1;
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("sound path on %s, 128 kbit/s; load average %.2f %.2f %.2f on %ld cores\n", tavrin::test::nameOf(kind),
              load[0], load[1], load[2], sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  %-44s %-18s %-14s %-7s %s\n", "", "measured", "goal", "", "");

  // The device asks: the tap is made and the first packet leaves.
  if (wanted("asks")) {
    auto tone = tavrin::test::TonePlayer::start(pulse->server(), 440, 0.3f);
    // A player that has been playing for a while, not one still filling
    // its buffer.
    usleep(2500000);
    auto worstOf = [](const std::vector<double>& values) {
      return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    };
    for (const bool tapped : {true, false}) {
      std::vector<double> firsts;
      std::vector<double> sounding;
      for (int ask = 0; ask < 5; ++ask) {
        Path path(pulse->server());
        const double asked = monotonic();
        path.ask(tapped);
        while (path.count() == 0 && monotonic() - asked < 10) usleep(1000);
        // What came within a second of the first packet, to find the first
        // that carries the tone.
        const double first = monotonic();
        while (monotonic() - first < 1) usleep(10000);
        std::lock_guard lock(path.mutex);
        if (path.sent.empty()) continue;
        firsts.push_back((path.sent.front().at - asked) * 1000);
        if (const auto loud = firstSounding(path.sent)) sounding.push_back((*loud - asked) * 1000);
      }
      const double worst = worstOf(firsts);
      char note[64];
      std::snprintf(note, sizeof note, "median %.0f ms of %zu asks", percentiles(firsts).first, firsts.size());
      row(tapped ? "device asks -> first packet (tapped), worst" : "device asks -> first packet (untapped), worst",
          firsts.empty() ? "none" : ms(worst), "200 ms", !firsts.empty() && worst <= 200, note);
      std::snprintf(note, sizeof note, "median %.0f ms of %zu asks", percentiles(sounding).first, sounding.size());
      row("  the first packet of the tone, worst", sounding.empty() ? "none" : ms(worstOf(sounding)), "", {}, note);
    }
  }

  // A 65 s tone that repeats exactly, an output change in the middle.
  if (wanted("tone")) {
    auto headset = pulse->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
    auto tone = tavrin::test::TonePlayer::start(pulse->server(), 1000, 0.3f);
    // As in the asks: a player that has been playing for a while. One that
    // starts together with the tap (its stream moved while still filling
    // its buffer on an idle output) loses about a second of its start on
    // these null-sink speakers; that is the start, not a remake's hole.
    usleep(2500000);
    log.clear();
    Path path(pulse->server());
    path.ask(true);
    while (path.count() < 10) usleep(1000);
    const double start = monotonic();
    bool changed = false;
    while (monotonic() - start < toneSeconds) {
      if (!changed && monotonic() - start > toneSeconds / 2) {
        pulse->pactl({"set-default-sink", "headset"});
        changed = true;
      }
      usleep(100000);
    }
    std::lock_guard lock(path.mutex);
    const auto received = receivedTone(path.sent, start);
    const double hole = std::max(received.longestLost, received.longestSilence);
    char note[200];
    std::snprintf(note, sizeof note,
                  "sound missing: %.0f ms lost at one place, %.0f ms in all, %.0f ms of silence; %zu remakes by the "
                  "watch, %zu by the output change",
                  received.longestLost * 1000, received.lost * 1000, received.longestSilence * 1000,
                  log.count("the audio tap repeats the same sound; making it again"),
                  log.count("audio output changed; making the tap again"));
    row("longest hole in a 65 s tone (tapped)", ms(hole * 1000), "50 ms", hole <= 0.05, note);
    row("  the longest gap between packets", ms(received.longestGap * 1000), "", {},
        "two AAC units leave together: 43 ms is no hole");
    pulse->pactl({"set-default-sink", tavrin::test::PulseServer::sink});
    if (headset) pulse->pactl({"unload-module", *headset});
  }

  // Play -> packet, tapped and untapped.
  if (wanted("clicks")) {
    const auto tapped = clicksThrough(*pulse, bufferMs, {});
    const auto untapped = clicksThrough(*pulse, bufferMs, {.tapped = false});
    const auto joined = clicksThrough(*pulse, bufferMs, {.playerFirst = false});
    const auto changed = clicksThrough(*pulse, bufferMs, {.outputChange = true});
    auto report = [&](const char* what, const Measured& m) {
      const auto [median, p99] = percentiles(m.delays);
      char note[200];
      std::snprintf(note, sizeof note, "p99 %.0f ms; %zu of %zu clicks heard, %zu paired; told latency %.0f ms%s%s",
                    p99, m.heard, m.played, m.delays.size(), percentiles(m.told).first,
                    m.remakes ? "; the tap made again" : "", &m == &untapped || m.muted ? "" : "; NOT MUTED");
      row(what, m.delays.empty() ? "none" : ms(median), "", std::nullopt, note);
    };
    report("play -> packet, untapped (speakers playing)", untapped);
    report("play -> packet, tapped (speakers muted)", tapped);
    report("  the player starting while the tap stands", joined);
    report("  after an output change", changed);
    const bool both = !tapped.delays.empty() && !untapped.delays.empty();
    const double above = percentiles(tapped.delays).first - percentiles(untapped.delays).first;
    char note[64];
    std::snprintf(note, sizeof note, "the click player's buffer %.0f ms", bufferMs);
    row("  tapped - untapped (medians)", both ? ms(above) : "none", "30 ms", both && above <= 30, note);
    char share[32];
    std::snprintf(share, sizeof share, "%.2f %%", tapped.cpuShare);
    row("processor time while tapped (one core)", share, "under 2 %", tapped.cpuShare < 2);
  }
  if (threads) printThreads();
  return 0;
}
