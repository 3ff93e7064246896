#include "tests/support/tone_player.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

extern char** environ;

namespace tavrin::test {

std::unique_ptr<TonePlayer> TonePlayer::start(const std::string& server, double hz, float level,
                                              const std::string& device) {
  return launch(server, device, hz, level, false);
}

std::unique_ptr<TonePlayer> TonePlayer::launch(const std::string& server, const std::string& device, double hz,
                                               float level, bool music) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  // A desktop player's buffer: with only a few milliseconds of it (as
  // this player had once), a loaded machine that kept pacat from running
  // for longer than that left the speakers silent for a moment, and the
  // device heard that silence as a broken tone.
  std::vector<std::string> args = {"pacat",
                                   "--playback",
                                   "--server=" + server,
                                   "--format=float32le",
                                   "--rate=48000",
                                   "--channels=2",
                                   "--latency-msec=" + std::to_string(bufferMilliseconds),
                                   "--client-name=tone player",
                                   "--stream-name=tone"};
  if (!device.empty()) args.push_back("--device=" + device);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "pacat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    return nullptr;
  }
  return std::unique_ptr<TonePlayer>(new TonePlayer(pid, ends[0], hz, level, music));
}

std::unique_ptr<TonePlayer> TonePlayer::startMusic(const std::string& server) { return launch(server, "", 0, 0, true); }

TonePlayer::TonePlayer(pid_t pid, int socket, double hz, float level, bool music)
    : pid_(pid), socket_(socket), hz_(hz), level_(level), music_(music) {
  writer_ = std::thread([this] { feed(); });
}

TonePlayer::~TonePlayer() {
  stopping_ = true;
  kill(pid_, SIGTERM);
  // The writer's next send fails once pacat is gone.
  shutdown(socket_, SHUT_RDWR);
  writer_.join();
  close(socket_);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void TonePlayer::feed() {
  constexpr size_t frames = 480;
  std::vector<float> chunk(frames * 2);
  // Each sample from its place in the tone's whole cycle, so a tone of a
  // whole number of hertz repeats exactly, sample for sample, as a tone
  // from a file does.
  const auto whole = uint64_t(std::llround(hz_));
  const uint64_t cycle =
      std::fabs(hz_ - double(whole)) < 1e-9 && whole > 0 ? 48000 / std::gcd(uint64_t(48000), whole) : uint64_t(1) << 40;
  uint64_t n = 0;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> hiss(-0.02f, 0.02f);
  const auto wave = [](double hz, uint64_t at) { return std::sin(2 * std::numbers::pi * hz * double(at) / 48000); };
  while (!stopping_) {
    for (size_t i = 0; i < frames; ++i) {
      if (music_) {
        const double swell = 0.6 + 0.4 * wave(0.25, n);
        const double chord = wave(220, n) + 0.5 * wave(277, n) + 0.3 * wave(3300, n);
        chunk[2 * i] = float(0.25 * swell * chord) + hiss(random);
        chunk[2 * i + 1] = float(0.2 * swell * chord) + hiss(random);
        ++n;
        continue;
      }
      const float value = level_ * float(std::sin(2 * std::numbers::pi * hz_ * double(n) / 48000));
      chunk[2 * i] = value;
      chunk[2 * i + 1] = value;
      n = (n + 1) % cycle;
    }
    const auto* bytes = reinterpret_cast<const char*>(chunk.data());
    size_t left = chunk.size() * sizeof(float);
    while (left > 0) {
      const auto sent = send(socket_, bytes, left, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;
      bytes += sent;
      left -= size_t(sent);
    }
  }
}

float Heard::peak(const std::vector<float>& samples) {
  float peak = 0;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

namespace {

// The lengths of the first channel's periods, between its rising zero
// crossings, and the usual one.
struct Periods {
  std::vector<size_t> gaps;
  double median = 0;

  Periods(const std::vector<float>& samples, size_t channels) {
    const size_t frames = samples.size() / channels;
    size_t last = 0;
    for (size_t i = 1; i < frames; ++i) {
      if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) {
        if (last > 0) gaps.push_back(i - last);
        last = i;
      }
    }
    if (gaps.empty()) return;
    std::vector<size_t> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    median = double(sorted[sorted.size() / 2]);
  }
  // A period far from the usual one is where the tone broke.
  bool broken(size_t gap) const { return std::fabs(double(gap) - median) > median * 0.2; }
};

}  // namespace

double Heard::frequency(const std::vector<float>& samples, size_t channels, double rate) {
  const Periods periods(samples, channels);
  if (periods.gaps.empty()) return 0;
  // Where the tone broke (a source switched, a codec started again) is left
  // out; a tone that is broken in more than a tenth of it has no frequency.
  size_t kept = 0;
  size_t total = 0;
  for (const size_t gap : periods.gaps) {
    if (periods.broken(gap)) continue;
    ++kept;
    total += gap;
  }
  if (kept * 10 < periods.gaps.size() * 9) return 0;
  return double(kept) * rate / double(total);
}

std::vector<size_t> Heard::brokenPeriods(const std::vector<float>& samples, size_t channels) {
  const Periods periods(samples, channels);
  std::vector<size_t> broken;
  size_t at = 0;
  for (const size_t gap : periods.gaps) {
    if (periods.broken(gap)) broken.push_back(at);
    at += gap;
  }
  return broken;
}

}  // namespace tavrin::test
