// The sound path from the desktop's sound server to the AAC packet that
// leaves for the device, on a private PulseAudio server or, given
// "--pipewire", a private PipeWire with WirePlumber and pipewire-pulse
// (stream routes remembered, as a desktop's), at 128 kbit/s:
// - the device asks for sound → the first packet (goal 0.2 s), over a few
//   asks, a tone playing;
// - the longest hole between packets over a 65 s 1 kHz tone (sound that
//   truly repeats: the stuck-sound watch remakes the tap) with a change of
//   the default output in it (goal 50 ms), and the sound that did not come;
// - a program in another process plays a click every 200 ms: the delay from
//   a click's playing to the packet that carries it, tapped (the speakers
//   muted) and untapped (the default output's monitor, the speakers
//   playing) side by side (goal: tapped at most 30 ms above untapped), and
//   the processor time of this process's sound path while tapped (the mark:
//   under 2 % of one core).
// The other argument: the click player's buffer in milliseconds.
#include <pulse/simple.h>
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

namespace {

constexpr double runSeconds = 15;
constexpr double toneSeconds = 65;
constexpr int clickEvery = 20;  // fragments of 10 ms
constexpr uint32_t fragment = 480;

double monotonic() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The player, in a process of its own (the tap leaves its own process's
// sound out): plays 10 ms fragments with a small buffer, a click at the
// start of every 20th, and writes to `pipe` when each click plays.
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
  for (uint32_t i = 0; i < 96; ++i) click[2 * i] = click[2 * i + 1] = (i % 2 ? 0.8f : -0.8f);
  const double end = monotonic() + runSeconds + 3;
  for (int n = 0; monotonic() < end; ++n) {
    const bool clicking = n % clickEvery == 0 && n > 100;
    const auto& chunk = clicking ? click : silence;
    if (pa_simple_write(out, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
    if (clicking) {
      const pa_usec_t latency = pa_simple_get_latency(out, &error);
      // The fragment's first sample plays once the buffer before it has.
      const double plays = monotonic() + double(latency) / 1e6 - double(fragment) / 48000;
      if (write(pipe, &plays, sizeof plays) != sizeof plays) break;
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
  std::vector<double> delays;
  std::vector<double> playable;
  size_t packets = 0;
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
                                 std::make_shared<platform::linux::AacConverterFactory>(), system},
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
      system->createRecorder(
          std::nullopt, format, tavrin::AudioPacket::framesPerPacket, audio,
          [this, format](const platform::IOCycle& cycle) {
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

Measured clicksThrough(const std::string& server, double bufferMs, bool tapped) {
  int clicks[2];
  Measured measured;
  if (pipe(clicks) != 0) return measured;
  const pid_t player = fork();
  if (player == 0) {
    close(clicks[0]);
    _exit(playClicks(server, clicks[1], bufferMs));
  }
  close(clicks[1]);
  {
    Path path(server);
    path.ask(tapped);
    // Settle, then measure the processor time over the run.
    usleep(1500000);
    const double cpuStart = tavrin::bench::processSeconds();
    const double wallStart = monotonic();
    usleep(useconds_t(runSeconds * 1e6));
    measured.cpuShare = (tavrin::bench::processSeconds() - cpuStart) / (monotonic() - wallStart) * 100;
    measured.muted = path.sound->mutesMac();
    path.sound->setAudio(0, nullptr);

    std::vector<double> played;
    for (double at; read(clicks[0], &at, sizeof at) == sizeof at;) played.push_back(at);
    waitpid(player, nullptr, 0);

    // Each click's packets. AAC codes every unit over a window of two, so a
    // click's sound is first carried by the packet before the one whose
    // decoding plays it; the device can play it once that next one came.
    tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
    std::lock_guard lock(path.mutex);
    measured.packets = path.sent.size();
    bool quiet = true;
    for (size_t k = 0; k < path.sent.size(); ++k) {
      const auto& s = path.sent[k];
      const auto buffer = decoder.decode(s.packet);
      if (!buffer) continue;
      float peak = 0;
      const auto* samples = reinterpret_cast<const float*>(buffer->buffers[0].data());
      for (uint32_t i = 0; i < buffer->usableFrames(); ++i) peak = std::max(peak, std::fabs(samples[i]));
      if (quiet && peak > 0.3f && k > 0) {
        // The latest click played before the packet left.
        const auto click = std::upper_bound(played.begin(), played.end(), s.at);
        if (click != played.begin() && s.at - *(click - 1) < 0.6) {
          measured.playable.push_back((s.at - *(click - 1)) * 1000);
          measured.delays.push_back((path.sent[k - 1].at - *(click - 1)) * 1000);
        }
      }
      quiet = peak < 0.05f;
    }
  }
  return measured;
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

}  // namespace

int main(int argc, char** argv) {
  // The click player's buffer: 20 ms by default, a player made for low
  // latency; desktop players keep 100 ms and more.
  double bufferMs = 20;
  auto kind = tavrin::test::SoundServerKind::pulseAudio;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--pipewire") {
      kind = tavrin::test::SoundServerKind::pipeWire;
    } else {
      bufferMs = std::max(5.0, std::atof(argv[i]));
    }
  }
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

  // The device asks: the tap is made and the first packet leaves.
  {
    auto tone = tavrin::test::TonePlayer::start(pulse->server(), 440, 0.3f);
    std::vector<double> firsts;
    for (int ask = 0; ask < 5; ++ask) {
      Path path(pulse->server());
      const double asked = monotonic();
      path.ask(true);
      while (path.count() == 0 && monotonic() - asked < 10) usleep(1000);
      std::lock_guard lock(path.mutex);
      if (!path.sent.empty()) firsts.push_back((path.sent.front().at - asked) * 1000);
    }
    const auto [median, worst] = percentiles(firsts);
    std::printf("device asks -> first packet (tapped): median %.0f ms, worst %.0f ms of %zu asks (goal 200 ms: %s)\n",
                median, firsts.empty() ? 0 : *std::max_element(firsts.begin(), firsts.end()), firsts.size(),
                !firsts.empty() && *std::max_element(firsts.begin(), firsts.end()) <= 200 ? "met" : "missed");
    (void)worst;
  }

  // A 65 s tone that repeats exactly, an output change in the middle.
  {
    auto headset = pulse->pactl({"load-module", "module-null-sink", "sink_name=headset", "rate=48000", "channels=2"});
    auto tone = tavrin::test::TonePlayer::start(pulse->server(), 1000, 0.3f);
    tavrin::LogCapture log;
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
    double longest = 0;
    size_t from = 0;
    while (from < path.sent.size() && path.sent[from].at < start) ++from;
    for (size_t i = from + 1; i < path.sent.size(); ++i) {
      longest = std::max(longest, path.sent[i].at - path.sent[i - 1].at);
    }
    const double span = path.sent.back().at - path.sent[from].at;
    const double carried = double(path.sent.size() - from - 1) * tavrin::AudioPacket::framesPerPacket / 48000;
    std::printf(
        "%.0f s tone, %zu remakes by the watch, %zu by the output change: longest hole between packets %.0f ms "
        "(goal 50 ms: %s), sound %.0f ms short of the time it took\n",
        toneSeconds, log.count("the audio tap repeats the same sound; making it again"),
        log.count("audio output changed; making the tap again"), longest * 1000, longest <= 0.05 ? "met" : "missed",
        (span - carried) * 1000);
    pulse->pactl({"set-default-sink", tavrin::test::PulseServer::sink});
    if (headset) pulse->pactl({"unload-module", *headset});
  }

  // Play -> packet, tapped and untapped.
  const auto tapped = clicksThrough(pulse->server(), bufferMs, true);
  const auto untapped = clicksThrough(pulse->server(), bufferMs, false);
  const auto [tapMedian, tapP99] = percentiles(tapped.delays);
  const auto [plainMedian, plainP99] = percentiles(untapped.delays);
  std::printf("click player's buffer %.0f ms; click -> the AAC packet that carries it:\n", bufferMs);
  std::printf("  tapped (speakers muted: %s):   median %.1f ms, p99 %.1f ms, %zu clicks\n", tapped.muted ? "yes" : "no",
              tapMedian, tapP99, tapped.delays.size());
  std::printf("  untapped (speakers playing): median %.1f ms, p99 %.1f ms, %zu clicks\n", plainMedian, plainP99,
              untapped.delays.size());
  std::printf("  tapped - untapped: %.1f ms (goal at most 30 ms: %s)\n", tapMedian - plainMedian,
              tapMedian - plainMedian <= 30 ? "met" : "missed");
  const auto [playMedian, playP99] = percentiles(tapped.playable);
  std::printf("click -> the packet after which the device can play it (tapped): median %.1f ms, p99 %.1f ms\n",
              playMedian, playP99);
  printThreads();
  std::printf("processor time of the sound path while tapped: %.2f %% of one core (mark under 2 %%: %s)\n",
              tapped.cpuShare, tapped.cpuShare < 2 ? "met" : "missed");
  return 0;
}
