#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/queue_check.h"
#include "platform/audio_system.h"
#include "platform/linux/pulse_settling.h"

// A call that waits for the sound server, made on the server loop's own
// thread, would wait for itself: a build with the queue checks stops there
// at once, naming the place.
#if TAVRIN_QUEUE_CHECKS_LIVE
#define TAVRIN_ASSERT_OFF_LOOP(loop) ::platform::linux::pulse::assertOffLoop((loop), __FILE__, __LINE__)
#else
#define TAVRIN_ASSERT_OFF_LOOP(loop) ((void)0)
#endif

namespace platform::linux::pulse {

void assertOffLoop(pa_threaded_mainloop* loop, const char* file, int line);

// The longest a call waits for the server.
inline constexpr double callSeconds = 1;

// Under the loop's lock: whether the server let a call run out of time,
// and what is told when it does.
struct Silence {
  bool silent = false;
  std::function<void()> wentSilent;
};

// One blocking call's bounds, made with the loop's lock held: it waits for
// its answers until `deadline`. The loop's thread runs while it waits: when
// it follows a connection, that connection may have gone (and with it all
// it looked up) when a wait ends, and the call then gives up before it
// touches the context again. With a Silence, a call that runs out of time
// makes the server silent, and while it is, every call gives up before it
// asks anything.
struct CallBounds {
  pa_threaded_mainloop* loop;
  pa_context* context;
  timeval deadline{};
  const bool* ready = nullptr;
  const uint64_t* epoch = nullptr;
  uint64_t expected = 0;
  Silence* silence = nullptr;

  CallBounds(pa_threaded_mainloop* loop, pa_context* context, double seconds = callSeconds);
  CallBounds& following(const bool& readyFlag, const uint64_t& connection, Silence& heard) {
    ready = &readyFlag;
    epoch = &connection;
    expected = connection;
    silence = &heard;
    return *this;
  }
  bool connected() const { return context && (!ready || (*ready && *epoch == expected)); }
  bool silent() const { return silence && silence->silent; }
  bool live() const { return connected() && !silent(); }
};

// Holds the loop's lock for a blocking call (never on the loop's thread).
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop);
  ~LoopLock();
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Waits until every operation ends or the call's deadline passes (what is
// left is cancelled: its answer never comes into a caller that has gone);
// whether all completed on a connection that still stands.
bool finishAll(const CallBounds& s, const std::vector<pa_operation*>& operations);
bool finish(const CallBounds& s, pa_operation* operation);
// The error of the last call, as a status.
AudioSystem::Status lastError(const CallBounds& s);
// Lets the loop run for `seconds` (the caller's lock let go meanwhile).
void pauseLoop(pa_threaded_mainloop* loop, double seconds);

struct SinkEntry {
  uint32_t index = 0;
  std::string name;
  uint32_t module = PA_INVALID_INDEX;
  // What our sink stands for; empty for others.
  std::string output;
  // Our sink's owner as its properties name it; empty for others (and for
  // the sinks of runs that named them by their process id).
  std::string owner;
  pa_sample_spec spec{};
  bool muted = false;
};
struct InputEntry {
  uint32_t index = 0;
  uint32_t sink = 0;
  std::string process;
};

std::optional<std::string> serverDefault(const CallBounds& s);
std::optional<std::vector<SinkEntry>> listSinks(const CallBounds& s);
std::optional<std::vector<InputEntry>> listInputs(const CallBounds& s);
// Whether the server is PipeWire's pulse server; none when it did not say.
std::optional<bool> servedByPipeWire(const CallBounds& s);
// The server as a record names it: the socket it listens on, what it is (by
// name, its version left out, so PulseAudio and PipeWire's pulse server on
// one socket are told apart) and the machine it runs on; none when it did
// not say.
std::optional<std::string> markOf(const CallBounds& s);
// The processes connected to the server as a host of ours.
std::optional<std::set<pid_t>> connectedHosts(const CallBounds& s);
// Waits until `linked` says the server linked our recorder to the tap, or
// `seconds` (see the .cpp); at once on PulseAudio.
void awaitLinked(const CallBounds& s, const std::function<std::optional<bool>()>& linked, double seconds);
// Whether the sink `name` is gone, looked for until `seconds` pass: an
// unloaded module's sink goes a moment after the unload is answered.
bool awaitSinkGone(const CallBounds& s, const std::string& name, double seconds = callSeconds);
// Moves every input of `moves` (input, sink) at once, all asked before the
// first answer, so that many streams move in one round trip. For each
// move, whether the server confirmed it.
std::vector<char> moveEach(const CallBounds& s, const std::vector<std::pair<uint32_t, uint32_t>>& moves);
// The moves that the server did.
size_t moveInputs(const CallBounds& s, const std::vector<std::pair<uint32_t, uint32_t>>& moves);
// Sets the mute of every sink of `mutes` (index, muted) at once, as
// moveEach moves streams; for each, whether the server confirmed it.
std::vector<char> muteSinks(const CallBounds& s, const std::vector<std::pair<uint32_t, bool>>& mutes);
bool setDefaultSink(const CallBounds& s, const std::string& name);
bool unloadModule(const CallBounds& s, uint32_t module);
bool setSinkMute(const CallBounds& s, uint32_t sink, bool muted);
// Loads module-null-sink with `arguments`; its module index, or none.
std::optional<uint32_t> loadNullSink(const CallBounds& s, const std::string& arguments);
// Restarts the clock of the sink `name` (see the .cpp).
void restartSinkClock(const CallBounds& s, const std::string& name);
// Whether restarting the clock of the output `name` lets a recorder that
// has just started on its monitor hear it at once, at no one's cost; none
// when the server did not say.
std::optional<bool> restartHelps(const CallBounds& s, const std::string& name);

const SinkEntry* findSink(const std::vector<SinkEntry>& sinks, const std::string& name);
const SinkEntry* findSink(const std::vector<SinkEntry>& sinks, uint32_t index);

tavrin::AudioFormat formatOf(const pa_sample_spec& spec);
std::optional<pa_sample_spec> specOf(const tavrin::AudioFormat& format);
// Loads the client's cookie from `cookie` (none: libpulse's own place).
void useCookie(pa_context* context, const std::filesystem::path& cookie);

// What the server is asked without waiting for an answer: the loop's own
// thread may ask it.
class OutputAsks {
 public:
  virtual ~OutputAsks() = default;
  virtual void askMute(uint32_t sink, bool muted) = 0;
  virtual void askMove(uint32_t input, uint32_t sink) = 0;
};

// The same asked of the context, on any thread with the loop's lock.
class ContextAsks final : public OutputAsks {
 public:
  explicit ContextAsks(pa_context* context) : context_(context) {}
  void askMute(uint32_t sink, bool muted) override;
  void askMove(uint32_t input, uint32_t sink) override;

 private:
  pa_context* context_;
};

// What a give-back and the redirect ask of the server: the calls above over
// one CallBounds, or a test's stand-in. Every call with an answer waits for
// it within the bounds; none when the server did not answer.
class OutputLink : public OutputAsks {
 public:
  // Whether the server still answers here.
  virtual bool live() const = 0;
  virtual std::optional<std::vector<SinkEntry>> sinks() = 0;
  virtual std::optional<std::vector<InputEntry>> inputs() = 0;
  virtual std::optional<std::string> defaultOutput() = 0;
  virtual bool setDefaultOutput(const std::string& name) = 0;
  // For each (input, sink), whether the server confirmed the move.
  virtual std::vector<char> move(const std::vector<std::pair<uint32_t, uint32_t>>& moves) = 0;
  // For each (sink, muted), whether the server confirmed the mute.
  virtual std::vector<char> mute(const std::vector<std::pair<uint32_t, bool>>& mutes) = 0;
  virtual bool unload(uint32_t module) = 0;
  // The processes connected to the server as hosts of ours.
  virtual std::optional<std::set<pid_t>> hosts() = 0;
};

// The server itself, with the loop's lock held.
class ServerLink final : public OutputLink {
 public:
  explicit ServerLink(const CallBounds& bounds) : s_(bounds) {}
  bool live() const override { return s_.live(); }
  std::optional<std::vector<SinkEntry>> sinks() override { return listSinks(s_); }
  std::optional<std::vector<InputEntry>> inputs() override { return listInputs(s_); }
  std::optional<std::string> defaultOutput() override { return serverDefault(s_); }
  bool setDefaultOutput(const std::string& name) override { return setDefaultSink(s_, name); }
  std::vector<char> move(const std::vector<std::pair<uint32_t, uint32_t>>& moves) override {
    return moveEach(s_, moves);
  }
  std::vector<char> mute(const std::vector<std::pair<uint32_t, bool>>& mutes) override { return muteSinks(s_, mutes); }
  bool unload(uint32_t module) override { return unloadModule(s_, module); }
  std::optional<std::set<pid_t>> hosts() override { return connectedHosts(s_); }
  void askMute(uint32_t sink, bool muted) override { ContextAsks(s_.context).askMute(sink, muted); }
  void askMove(uint32_t input, uint32_t sink) override { ContextAsks(s_.context).askMove(input, sink); }

 private:
  const CallBounds& s_;
};

// A loop and a context of their own, connected once within
// `connectSeconds`: the guard's. A server that is stopped answers the
// moment it runs again, so the guard waits for it as long as it is willing
// to.
class GuardConnection {
 public:
  GuardConnection(const std::string& server, const std::filesystem::path& cookie, double connectSeconds = callSeconds);
  ~GuardConnection();
  GuardConnection(const GuardConnection&) = delete;
  GuardConnection& operator=(const GuardConnection&) = delete;

  bool ready() const { return ready_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  // A call that gives back a run's leftovers: the whole of it has one
  // deadline, as any other call.
  CallBounds bounds() const { return CallBounds(loop_, context_, callSeconds * 3); }
  // From now on, every sink that comes or changes wakes awaitSinkEvent,
  // and is told to settling().
  void watchSinks();
  // Waits for a sink event (or the connection's end) at most `seconds`.
  void awaitSinkEvent(double seconds);
  // When each sink last changed, on monotonicSeconds(); under the loop's
  // lock.
  Settling& settling() { return settling_; }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
  bool ready_ = false;
  // Under the loop's lock: a sink came or changed since the last wait.
  bool sinkEvents_ = false;
  Settling settling_;
};

}  // namespace platform::linux::pulse
