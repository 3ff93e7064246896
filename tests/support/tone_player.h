#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

// A desktop program playing a steady sine tone into a sound server: "pacat"
// in a process of its own, fed 48 kHz stereo float samples at the server's
// pace, with the buffer of a desktop player. Ended by its pid when this
// object goes.
class TonePlayer {
 public:
  // What the server holds of it ahead of the speakers.
  static constexpr int bufferMilliseconds = 400;

  // Nothing when pacat cannot be started. `device`: a sink name, or the
  // default output.
  static std::unique_ptr<TonePlayer> start(const std::string& server, double hz, float level,
                                           const std::string& device = "");
  // The same player with music-like sound instead of the tone: a chord
  // that swells and fades every four seconds, with a little noise (as
  // bench_audio_quality's "music").
  static std::unique_ptr<TonePlayer> startMusic(const std::string& server);
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  // pacat's process id (a test may stop it for a while as a loaded machine
  // does).
  pid_t pid() const { return pid_; }

 private:
  static std::unique_ptr<TonePlayer> launch(const std::string& server, const std::string& device, double hz,
                                            float level, bool music);
  TonePlayer(pid_t pid, int socket, double hz, float level, bool music);
  void feed();

  pid_t pid_;
  int socket_;
  double hz_;
  float level_;
  bool music_;
  std::atomic<bool> stopping_{false};
  std::thread writer_;
};

// Sound read from a server, 48 kHz stereo float interleaved.
struct Heard {
  // The largest absolute sample.
  static float peak(const std::vector<float>& samples);
  // The frequency of the first channel, from the periods between its rising
  // zero crossings, those far from the usual one left out (where the tone
  // broke); 0 without two crossings or when a tenth of the periods broke.
  static double frequency(const std::vector<float>& samples, size_t channels = 2, double rate = 48000);
  // Where the first channel's periods far from the usual one start, in
  // frames after its first rising zero crossing: where the tone broke.
  static std::vector<size_t> brokenPeriods(const std::vector<float>& samples, size_t channels = 2);
};

}  // namespace tavrin::test
