#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

// A private PulseAudio server for one test: no default script, the stream
// routes remembered as a desktop's server remembers them (stream-restore),
// one null sink ("tavrin_null", 48 kHz stereo) and the native protocol on a unix socket in
// a temporary folder that also holds its runtime, state and home folders; no
// system instance is touched or started. Ended by its pid when this object
// goes (or at stop()).
class PulseServer {
 public:
  static constexpr const char* sink = "tavrin_null";
  static constexpr const char* monitor = "tavrin_null.monitor";

  // Nothing when pulseaudio cannot be started here; `error` then says why.
  static std::unique_ptr<PulseServer> start(std::string* error = nullptr);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The server as PULSE_SERVER names it: "unix:" and the socket's path.
  std::string server() const { return "unix:" + (folder_ / "native").string(); }
  // Ends the server now (its clients lose their connection).
  void stop();
  // Ends it and starts it again on the same socket, with nothing of the
  // first run (a server that restarts); false when it did not come back.
  bool restart();
  // Runs pactl against it; its output, or nothing when it failed.
  std::optional<std::string> pactl(const std::vector<std::string>& arguments) const;
  // The names of its sinks.
  std::vector<std::string> sinks() const;

  // Opens a recording of what the null sink plays (48 kHz stereo float,
  // interleaved); nothing when the server refuses it.
  class Recorder {
   public:
    ~Recorder();
    // The next `seconds` of sound, read at the server's pace; empty on error.
    std::vector<float> read(double seconds);

   private:
    friend class PulseServer;
    explicit Recorder(void* stream) : stream_(stream) {}
    void* stream_;
  };
  std::unique_ptr<Recorder> record(const std::string& source = monitor) const;
  // Whether the null sink plays sound of a peak near `level` (0: is
  // silent) within `seconds`. Each look is a new recording: one that stays
  // on the default output's monitor would follow the default output away.
  bool plays(float level, double seconds = 15) const;

 private:
  PulseServer(pid_t pid, std::filesystem::path folder) : pid_(pid), folder_(std::move(folder)) {}
  // Starts the daemon on the folder; an error, or empty.
  std::string spawn();
  pid_t pid_;
  std::filesystem::path folder_;
};

}  // namespace tavrin::test
