// The sound path from the desktop's sound server to the AAC packet that
// leaves for the device, on a private PulseAudio server: a program in another
// process plays a click every 200 ms into the default output while the
// capture taps it (the speakers muted) at 128 kbit/s. Prints the delay from
// a click's playing to the packet that carries it (median and 99th
// percentile; the mark: 40 ms median), and to the next one, after which the
// device's decoder can play it, and the processor time of this process's
// sound path (the mark: under 2 % of one core). The one argument: the
// player's buffer in milliseconds.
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
#include "hostkit/stream/capture_sound.h"
#include "platform/linux/aac_converter.h"
#include "platform/linux/libav_aac_decoder.h"
#include "platform/linux/pulse_audio_system.h"
#include "tests/support/pulse_server.h"

namespace {

constexpr double runSeconds = 30;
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

}  // namespace

int main(int argc, char** argv) {
  // The player's buffer: 20 ms by default, a player made for low latency;
  // desktop players keep 100 ms and more.
  const double bufferMs = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 20;
  std::string why;
  auto pulse = tavrin::test::PulseServer::start(&why);
  if (!pulse) {
    std::printf("no private PulseAudio server: %s\n", why.c_str());
    return 1;
  }
  int clicks[2];
  if (pipe(clicks) != 0) return 1;
  const pid_t player = fork();
  if (player == 0) {
    close(clicks[0]);
    _exit(playClicks(pulse->server(), clicks[1], bufferMs));
  }
  close(clicks[1]);

  auto pool = std::make_shared<tavrin::ThreadPool>(2);
  auto clock = std::make_shared<tavrin::SystemClock>();
  platform::linux::PulseAudioSystem::Setup setup;
  setup.server = pulse->server();
  setup.worker = tavrin::AsioQueue::make(pool, "tavrin.sound");
  auto system = platform::linux::PulseAudioSystem::make(setup);
  while (!system->connected()) usleep(5000);

  std::mutex mutex;
  std::vector<Sent> sent;
  auto sound =
      qel::CaptureSound::make({tavrin::AsioQueue::make(pool, "tavrin.audio"), tavrin::AsioQueue::make(pool, "main"),
                               clock, std::make_shared<platform::linux::AacConverterFactory>(), system},
                              nullptr);
  sound->setMuteMac(true);
  sound->setAudio(128, [&](const tavrin::AudioPacket& packet) {
    const double at = monotonic();
    std::lock_guard lock(mutex);
    sent.push_back({at, packet});
  });
  // Settle, then measure the processor time over the run.
  usleep(1500000);
  const double cpuStart = tavrin::bench::processSeconds();
  const double wallStart = monotonic();
  usleep(useconds_t(runSeconds * 1e6));
  const double cpu = tavrin::bench::processSeconds() - cpuStart;
  const double wall = monotonic() - wallStart;
  const bool muted = sound->mutesMac();
  sound->setAudio(0, nullptr);

  std::vector<double> played;
  for (double at; read(clicks[0], &at, sizeof at) == sizeof at;) played.push_back(at);
  waitpid(player, nullptr, 0);

  // Each click's packets. AAC codes every unit over a window of two, so a
  // click's sound is first carried by the packet before the one whose
  // decoding plays it; the device can play it once that next one came.
  tavrin::client::AudioDecoder decoder(std::make_shared<platform::linux::LibavAacDecoderFactory>());
  std::vector<double> delays, playable;
  std::lock_guard lock(mutex);
  bool quiet = true;
  for (size_t k = 0; k < sent.size(); ++k) {
    const auto& s = sent[k];
    const auto buffer = decoder.decode(s.packet);
    if (!buffer) continue;
    float peak = 0;
    const auto* samples = reinterpret_cast<const float*>(buffer->buffers[0].data());
    for (uint32_t i = 0; i < buffer->usableFrames(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (quiet && peak > 0.3f && k > 0) {
      // The latest click played before the packet left.
      const auto click = std::upper_bound(played.begin(), played.end(), s.at);
      if (click != played.begin() && s.at - *(click - 1) < 0.15) {
        playable.push_back((s.at - *(click - 1)) * 1000);
        delays.push_back((sent[k - 1].at - *(click - 1)) * 1000);
      }
    }
    quiet = peak < 0.05f;
  }
  auto percentiles = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    const double p99 = values[std::min(values.size() - 1, size_t(std::ceil(0.99 * double(values.size()))) - 1)];
    return std::pair(median, p99);
  };
  std::printf(
      "sound path on PulseAudio (tap, speakers muted: %s), 128 kbit/s, player's buffer %.0f ms, %zu clicks, %zu "
      "packets\n",
      muted ? "yes" : "no", bufferMs, delays.size(), sent.size());
  if (!delays.empty()) {
    const auto [median, p99] = percentiles(delays);
    std::printf("click to the AAC packet that carries it: median %.1f ms (mark 40 ms: %s), p99 %.1f ms\n", median,
                median <= 40 ? "met" : "missed", p99);
    const auto [playMedian, playP99] = percentiles(playable);
    std::printf("click to the packet after which the device can play it: median %.1f ms, p99 %.1f ms\n", playMedian,
                playP99);
  }
  const double share = cpu / wall * 100;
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
  std::printf("processor time of the sound path: %.2f %% of one core (mark under 2 %%: %s)\n", share,
              share < 2 ? "met" : "missed");
  sound.reset();
  system.reset();
  pool->stop();
  return 0;
}
