#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin::test {

class SessionBus;

// The programs that serve the pulse protocol on a desktop.
enum class SoundServerKind {
  // PulseAudio itself.
  pulseAudio,
  // PipeWire with WirePlumber's default policy and pipewire-pulse, as
  // Debian's desktops run it.
  pipeWire,
};
// "PulseAudio" or "PipeWire", for the names of parameterised tests.
const char* nameOf(SoundServerKind kind);
// Both kinds, for a test that runs on each, named by nameOf.
inline constexpr SoundServerKind everySoundServer[] = {SoundServerKind::pulseAudio, SoundServerKind::pipeWire};
struct SoundServerName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return nameOf(info.param);
  }
};

// A private sound server for one test: one null sink ("tavrin_null", 48
// kHz stereo) that is the default output, the stream routes and the
// devices' settings remembered as a desktop's server remembers them
// (PulseAudio's stream-restore and device-restore, WirePlumber's own), and the pulse protocol on a unix socket in a
// temporary folder that also holds its runtime, state, configuration and home folders. No system or user instance is
// touched or started: PipeWire's programs get a private session bus of their own. Ended by their pids when this object
// goes (or at stop()).
class PulseServer {
 public:
  static constexpr const char* sink = "tavrin_null";
  static constexpr const char* monitor = "tavrin_null.monitor";

  // Nothing when the server cannot be started here (not installed, ...);
  // `error` then says why.
  static std::unique_ptr<PulseServer> start(std::string* error = nullptr,
                                            SoundServerKind kind = SoundServerKind::pulseAudio);
  // Makes `server` one of `kind`, starting it when it is none or of the
  // other kind (a suite whose tests share a server); whether one stands.
  static bool ensure(std::unique_ptr<PulseServer>& server, SoundServerKind kind, std::string* error = nullptr);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // The server as PULSE_SERVER names it: "unix:" and the socket's path.
  std::string server() const { return "unix:" + socket_.string(); }
  SoundServerKind kind() const { return kind_; }
  // Ends the server now (its clients lose their connection).
  void stop();
  // Stops the program that serves the pulse protocol where it stands
  // (SIGSTOP), as a server that hangs: its clients keep their connection
  // and get no answer; thaw() lets it run on.
  void freeze();
  void thaw();
  // Ends it and starts it again on the same socket, with nothing of the
  // first run (a server that restarts); false when it did not come back.
  bool restart();
  // The same, with the speakers made `speakersAfter` seconds after the
  // server answers (as a session manager brings the devices), as the
  // server's saved settings remember them; `appeared` is set to when they
  // were there.
  bool restartWithLateSpeakers(double speakersAfter, std::chrono::steady_clock::time_point* appeared = nullptr);
  // The same, with more outputs (null sinks of these names) made with the
  // speakers, as a session manager brings all of a machine's devices.
  bool restartWithLateOutputs(double after, const std::vector<std::string>& others,
                              std::chrono::steady_clock::time_point* appeared = nullptr);
  // The module that made the sink `name`, or nothing.
  std::optional<std::string> moduleOf(const std::string& name) const;
  // Runs pactl against it; its output, or nothing when it failed.
  std::optional<std::string> pactl(const std::vector<std::string>& arguments) const;
  // The names of its sinks.
  std::vector<std::string> sinks() const;
  // Makes `sink` the default output, as a user picks it in the desktop's
  // settings, and waits until the server names it so. WirePlumber at times
  // misses a choice made the moment a sink appears; a user would choose
  // again, and so does this. False when it never took.
  bool makeDefault(const std::string& sink) const;
  // Removes the speakers (the null sink) and makes them again under their
  // name, as they were made at the start, the default output again; false
  // when that failed.
  bool remakeSpeakers() const;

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
  // The sink names starting with `prefix` that the server's saved settings
  // hold (PulseAudio's device-restore database, WirePlumber's restore-stream
  // file), a sink's monitor counted as its sink.
  std::set<std::string> remembered(const std::string& prefix) const;

  // From the next start on, WirePlumber restores what it saved for an
  // output `milliseconds` after the output comes (0: at once again), as a
  // loaded machine's WirePlumber may restore it after a quiet spell. False
  // on PulseAudio (which restores before it announces an output), or when
  // this WirePlumber's restore script is not one this knows how to hold
  // back.
  bool holdRestores(int milliseconds) const;
  // Whether WirePlumber's saved settings hold `sink` muted (it writes them
  // a second after a change); nothing when they hold nothing for it, or on
  // PulseAudio.
  std::optional<bool> savedMute(const std::string& sink) const;

  // Whether the null sink plays sound of a peak near `level` (0: is
  // silent) within `seconds`. Each look is a new recording: one that stays
  // on the default output's monitor would follow the default output away.
  bool plays(float level, double seconds = 15) const;

 private:
  PulseServer(SoundServerKind kind, std::filesystem::path folder);
  // Starts the server's programs on the folder; an error, or empty.
  std::string spawn();
  std::string spawnPulseAudio();
  std::string spawnPipeWire();
  // Makes the speakers and waits until they are the default output that
  // takes a stream.
  std::string awaitSpeakers();
  // Loads the speakers' null sink through the pulse protocol.
  bool loadSpeakers() const;
  // The environment of the server's programs.
  std::vector<std::string> environment() const;
  // Starts one of them, its standard error into `log`; an error, or empty.
  std::string launch(std::vector<std::string> args, const std::filesystem::path& log, pid_t& pid) const;
  // Waits until `socket` accepts while `pid` runs; an error, or empty.
  // A `pid` that ended is reaped and cleared; one that did not answer is
  // left for stop().
  std::string awaitSocket(const std::filesystem::path& socket, pid_t& pid, const std::filesystem::path& log) const;

  SoundServerKind kind_;
  std::filesystem::path folder_;
  std::filesystem::path socket_;
  // The program that serves the pulse protocol (pulseaudio or
  // pipewire-pulse), and PipeWire's daemon and session manager.
  pid_t pid_ = 0;
  pid_t pipewirePid_ = 0;
  pid_t wireplumberPid_ = 0;
  // Seconds between the server's answer and its speakers; below 0: with
  // the server (PulseAudio's script makes them).
  double speakersAfter_ = -1;
  // The outputs made with the late speakers.
  std::vector<std::string> lateOthers_;
  // When the speakers were last made.
  std::chrono::steady_clock::time_point speakersAt_;
  std::unique_ptr<SessionBus> bus_;
};

}  // namespace tavrin::test
