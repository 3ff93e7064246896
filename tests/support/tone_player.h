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
// pace. Ended by its pid when this object goes.
class TonePlayer {
 public:
  // Nothing when pacat cannot be started. `device`: a sink name, or the
  // default output.
  static std::unique_ptr<TonePlayer> start(const std::string& server, double hz, float level,
                                           const std::string& device = "");
  ~TonePlayer();
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

 private:
  TonePlayer(pid_t pid, int socket, double hz, float level);
  void feed();

  pid_t pid_;
  int socket_;
  double hz_;
  float level_;
  std::atomic<bool> stopping_{false};
  std::thread writer_;
};

// Sound read from a server, 48 kHz stereo float interleaved.
struct Heard {
  // The largest absolute sample.
  static float peak(const std::vector<float>& samples);
  // The frequency of the first channel, from the periods between its rising
  // zero crossings, those far from the usual one left out (where the tone
  // broke); 0 without two crossings or when half of the periods broke.
  static double frequency(const std::vector<float>& samples, size_t channels = 2, double rate = 48000);
};

}  // namespace tavrin::test
