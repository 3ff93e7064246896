#include "platform/linux/pulse_audio_system.h"

#include <fcntl.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>
#include <thread>

#include "core/bounded_file.h"
#include "core/log.h"
#include "platform/atomic_file.h"
#include "platform/linux/guard_process.h"

namespace platform::linux {

using tavrin::Log;

struct PulseAudioSystem::Recorder {
  std::optional<SinkID> sink;
  tavrin::AudioFormat format;
  // Bytes of the whole units handed over; the rest waits in `pending`.
  size_t unitBytes = 0;
  tavrin::QueuePtr queue;
  // Shared by every hand-over rather than copied into each.
  std::shared_ptr<const IOProc> proc;
  tavrin::Bytes pending;
  bool started = false;
  pa_stream* stream = nullptr;
  // The source it records now.
  std::string source;
  // Its stream has had sound (so the server linked it to its source).
  bool linked = false;
  // Its stream records the default output and was made since the output's
  // clock was last looked at (quickenFreshLocked).
  bool fresh = false;
  PulseAudioSystem* owner = nullptr;
};

namespace {

// The server's calls, made with the loop's lock held, each waiting for its
// answer until the call's deadline. The loop's thread runs while a call
// waits: when `epoch` is given, the connection may have gone (and with it
// everything the call looked up) by the time a wait ends, and the call
// then gives up before it touches the context again. With `silence`, a
// call that runs out of time makes the server silent, and while it is,
// every call gives up before it asks anything.
struct Sync {
  pa_threaded_mainloop* loop;
  pa_context* context;
  timeval deadline{};
  const bool* ready = nullptr;
  const uint64_t* epoch = nullptr;
  uint64_t expected = 0;
  PulseAudioSystem::Silence* silence = nullptr;

  Sync(pa_threaded_mainloop* loop, pa_context* context, double seconds = PulseAudioSystem::callSeconds)
      : loop(loop), context(context) {
    pa_gettimeofday(&deadline);
    pa_timeval_add(&deadline, pa_usec_t(seconds * PA_USEC_PER_SEC));
  }
  Sync& following(const bool& readyFlag, const uint64_t& connection, PulseAudioSystem::Silence& heard) {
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

// Holds the loop's lock for one blocking call.
class Held {
 public:
  explicit Held(pa_threaded_mainloop* loop) : loop_(loop) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
  }
  ~Held() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Eight hex digits of FNV-1a: the same text gives the same digits in every
// run.
std::string shortHash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= uint8_t(c);
    hash *= 0x100000001b3ull;
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", unsigned(hash ^ (hash >> 32)));
  return hex;
}

void wakeLoop(pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

// Wakes a waiting caller at its deadline.
struct Alarm {
  pa_threaded_mainloop* loop;
  bool rang = false;

  // The timer (to be freed by the caller), or none.
  pa_time_event* set(const timeval& when) {
    auto* api = pa_threaded_mainloop_get_api(loop);
    return api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
          auto* alarm = static_cast<Alarm*>(data);
          alarm->rang = true;
          pa_threaded_mainloop_signal(alarm->loop, 0);
        },
        this);
  }
};

// Waits until every operation ends or the call's deadline passes (what is
// left is cancelled: its answer never comes into a caller that has gone);
// whether all completed on a connection that still stands.
bool finishAll(const Sync& s, const std::vector<pa_operation*>& operations) {
  bool made = true;
  for (auto* operation : operations) {
    if (!operation)
      made = false;
    else
      pa_operation_set_state_callback(operation, wakeLoop, s.loop);
  }
  Alarm alarm{s.loop};
  auto* api = pa_threaded_mainloop_get_api(s.loop);
  pa_time_event* timer = alarm.set(s.deadline);
  auto running = [&] {
    for (auto* operation : operations) {
      if (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return true;
    }
    return false;
  };
  while (running() && !alarm.rang && timer) pa_threaded_mainloop_wait(s.loop);
  if (timer) api->time_free(timer);
  if (alarm.rang && running() && s.live() && s.silence) {
    s.silence->silent = true;
    if (s.silence->wentSilent) s.silence->wentSilent();
  }
  bool done = made && s.live();
  for (auto* operation : operations) {
    if (!operation) continue;
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    if (pa_operation_get_state(operation) != PA_OPERATION_DONE) done = false;
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    pa_operation_unref(operation);
  }
  return done;
}

bool finish(const Sync& s, pa_operation* operation) {
  if (!s.live()) {
    if (operation) {
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
    }
    return false;
  }
  return finishAll(s, {operation});
}

AudioSystem::Status lastError(const Sync& s) {
  if (s.silent()) return PA_ERR_TIMEOUT;
  if (!s.live()) return PA_ERR_CONNECTIONREFUSED;
  const int error = pa_context_errno(s.context);
  return error != 0 ? error : PA_ERR_UNKNOWN;
}

std::optional<std::string> serverDefault(const Sync& s) {
  if (!s.live()) return std::nullopt;
  std::optional<std::string> name;
  auto* operation = pa_context_get_server_info(
      s.context,
      [](pa_context*, const pa_server_info* info, void* out) {
        *static_cast<std::optional<std::string>*>(out) = info && info->default_sink_name ? info->default_sink_name : "";
      },
      &name);
  if (!finish(s, operation)) return std::nullopt;
  return name;
}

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

std::optional<std::vector<SinkEntry>> listSinks(const Sync& s) {
  if (!s.live()) return std::nullopt;
  std::vector<SinkEntry> sinks;
  auto* operation = pa_context_get_sink_info_list(
      s.context,
      [](pa_context*, const pa_sink_info* info, int end, void* out) {
        if (end || !info) return;
        const char* output = pa_proplist_gets(info->proplist, PulseAudioSystem::outputProperty);
        const char* owner = pa_proplist_gets(info->proplist, PulseAudioSystem::ownerProperty);
        static_cast<std::vector<SinkEntry>*>(out)->push_back({info->index, info->name ? info->name : "",
                                                              info->owner_module, output ? output : "",
                                                              owner ? owner : "", info->sample_spec, info->mute != 0});
      },
      &sinks);
  if (!finish(s, operation)) return std::nullopt;
  return sinks;
}

struct InputEntry {
  uint32_t index = 0;
  uint32_t sink = 0;
  std::string process;
};

std::optional<std::vector<InputEntry>> listInputs(const Sync& s) {
  if (!s.live()) return std::nullopt;
  std::vector<InputEntry> inputs;
  auto* operation = pa_context_get_sink_input_info_list(
      s.context,
      [](pa_context*, const pa_sink_input_info* info, int end, void* out) {
        if (end || !info) return;
        const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        static_cast<std::vector<InputEntry>*>(out)->push_back({info->index, info->sink, process ? process : ""});
      },
      &inputs);
  if (!finish(s, operation)) return std::nullopt;
  return inputs;
}

void answerSuccess(pa_context*, int success, void* out) { *static_cast<bool*>(out) = success != 0; }

// Whether the server is PipeWire's pulse server; none when it did not say.
std::optional<bool> servedByPipeWire(const Sync& s) {
  if (!s.live()) return std::nullopt;
  std::optional<bool> pipeWire;
  auto* operation = pa_context_get_server_info(
      s.context,
      [](pa_context*, const pa_server_info* info, void* out) {
        // It names itself "PulseAudio (on PipeWire 0.3.65)".
        *static_cast<std::optional<bool>*>(out) =
            info && info->server_name && std::string_view(info->server_name).find("PipeWire") != std::string_view::npos;
      },
      &pipeWire);
  if (!finish(s, operation)) return std::nullopt;
  return pipeWire;
}

// Lets the loop run for `seconds` (the caller's lock let go meanwhile).
void pauseLoop(pa_threaded_mainloop* loop, double seconds) {
  timeval when;
  pa_gettimeofday(&when);
  pa_timeval_add(&when, pa_usec_t(seconds * PA_USEC_PER_SEC));
  Alarm alarm{loop};
  pa_time_event* timer = alarm.set(when);
  while (!alarm.rang && timer) pa_threaded_mainloop_wait(loop);
  if (timer) pa_threaded_mainloop_get_api(loop)->time_free(timer);
}

// On PipeWire a move is a wish handed to the session manager, which links
// the stream to the sink named once it knows that sink. A sink made a
// moment ago may not be known to it yet, most of all while it is busy (a
// program switching the default output a thousand times a second kept it
// tens of milliseconds behind): it then links the stream to the default
// output, where it plays aloud, before it moves it on. The same manager
// links our recorder to the sink's monitor, and the recorder hears its
// first sound once it has: from then on a stream moved onto the sink goes
// straight there. So the moves wait for that (`linked`, asked again after
// every pause: what it looks at may be gone by then), or `seconds`. On
// PulseAudio a move is done when it is answered, and nothing waits.
void awaitLinked(const Sync& s, const std::function<std::optional<bool>()>& linked, double seconds) {
  if (linked().value_or(true) || !servedByPipeWire(s).value_or(false)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (s.live() && !linked().value_or(true) && std::chrono::steady_clock::now() < deadline) {
    pauseLoop(s.loop, 0.005);
  }
}

void answerEach(pa_context*, int success, void* out) { *static_cast<char*>(out) = success != 0; }

// Moves every input of `moves` (input, sink) at once, all asked before the
// first answer, so that many streams move in one round trip. For each
// move, whether the server confirmed it.
std::vector<char> moveEach(const Sync& s, const std::vector<std::pair<uint32_t, uint32_t>>& moves) {
  std::vector<char> answers(moves.size(), 0);
  if (moves.empty() || !s.live()) return answers;
  std::vector<pa_operation*> operations;
  operations.reserve(moves.size());
  for (size_t i = 0; i < moves.size(); ++i) {
    operations.push_back(
        pa_context_move_sink_input_by_index(s.context, moves[i].first, moves[i].second, answerEach, &answers[i]));
  }
  // What is left at the deadline is cancelled: its answer never comes.
  finishAll(s, operations);
  return answers;
}

// The moves that the server did.
size_t moveInputs(const Sync& s, const std::vector<std::pair<uint32_t, uint32_t>>& moves) {
  const auto answers = moveEach(s, moves);
  return size_t(std::count(answers.begin(), answers.end(), 1));
}

bool setDefaultSink(const Sync& s, const std::string& name) {
  if (!s.live()) return false;
  bool ok = false;
  return finish(s, pa_context_set_default_sink(s.context, name.c_str(), answerSuccess, &ok)) && ok;
}

bool unloadModule(const Sync& s, uint32_t module) {
  if (!s.live()) return false;
  bool ok = false;
  return finish(s, pa_context_unload_module(s.context, module, answerSuccess, &ok)) && ok;
}

bool setSinkMute(const Sync& s, uint32_t sink, bool muted) {
  if (!s.live()) return false;
  bool ok = false;
  return finish(s, pa_context_set_sink_mute_by_index(s.context, sink, muted ? 1 : 0, answerSuccess, &ok)) && ok;
}

// Sets the mute of every sink of `mutes` (index, muted) at once, as
// moveEach moves streams; for each, whether the server confirmed it.
std::vector<char> muteSinks(const Sync& s, const std::vector<std::pair<uint32_t, bool>>& mutes) {
  std::vector<char> answers(mutes.size(), 0);
  if (mutes.empty() || !s.live()) return answers;
  std::vector<pa_operation*> operations;
  operations.reserve(mutes.size());
  for (size_t i = 0; i < mutes.size(); ++i) {
    operations.push_back(
        pa_context_set_sink_mute_by_index(s.context, mutes[i].first, mutes[i].second ? 1 : 0, answerEach, &answers[i]));
  }
  finishAll(s, operations);
  return answers;
}

const SinkEntry* findSink(const std::vector<SinkEntry>& sinks, const std::string& name) {
  for (const auto& sink : sinks) {
    if (sink.name == name) return &sink;
  }
  return nullptr;
}

const SinkEntry* findSink(const std::vector<SinkEntry>& sinks, uint32_t index) {
  for (const auto& sink : sinks) {
    if (sink.index == index) return &sink;
  }
  return nullptr;
}

// Moves every stream on the sink named `ours` back: to where `moved` says
// it came from when that sink still exists and was not the default the
// redirect replaced, otherwise to `output` (the default now). Gives the
// default back to `output` when the server's default is ours. The streams
// still on `ours` that the server did not move (where each came from), or
// none when it did not answer at all: everything is still owed.
std::optional<std::map<uint32_t, std::string>> giveBackStreams(const Sync& s, const std::string& ours,
                                                               const std::string& replaced, const std::string& output,
                                                               const std::map<uint32_t, std::string>& moved) {
  const auto sinks = listSinks(s);
  const auto inputs = sinks ? listInputs(s) : std::nullopt;
  if (!sinks || !inputs) return std::nullopt;
  std::map<uint32_t, std::string> left;
  const SinkEntry* own = findSink(*sinks, ours);
  const SinkEntry* fallback = findSink(*sinks, output);
  if (own) {
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    std::vector<std::string> origins;
    for (const auto& input : *inputs) {
      if (input.sink != own->index) continue;
      const SinkEntry* target = fallback;
      const auto from = moved.find(input.index);
      if (from != moved.end() && from->second != replaced) {
        const SinkEntry* came = findSink(*sinks, from->second);
        // Never onto another sink of ours: that one may go any moment.
        if (came && !PulseAudioSystem::isOurs(came->name)) target = came;
      }
      // Nowhere to go: the server finds it a place once our sink goes.
      if (!target || target == own) continue;
      moves.emplace_back(input.index, target->index);
      origins.push_back(from != moved.end() ? from->second : output);
    }
    const auto answers = moveEach(s, moves);
    for (size_t i = 0; i < moves.size(); ++i) {
      if (!answers[i]) left.emplace(moves[i].first, origins[i]);
    }
  }
  const auto current = serverDefault(s);
  if (fallback && current && (current->empty() || *current == ours || PulseAudioSystem::isOurs(*current))) {
    setDefaultSink(s, output);
  }
  return left;
}

// Gives every output of `silenced` that still stands (and is no sink of
// ours) the mute it had before the tap silenced it. What is still owed:
// the outputs the server did not confirm, and those that are gone (given
// back when they come back: the server may remember our mute for them).
std::map<std::string, bool> giveBackMutes(const Sync& s, const std::map<std::string, bool>& silenced) {
  if (silenced.empty()) return {};
  const auto sinks = listSinks(s);
  if (!sinks) return silenced;
  std::map<std::string, bool> left;
  std::vector<std::pair<uint32_t, bool>> mutes;
  std::vector<std::string> names;
  for (const auto& [name, muted] : silenced) {
    if (PulseAudioSystem::isOurs(name)) continue;
    const SinkEntry* sink = findSink(*sinks, name);
    if (!sink) {
      left.emplace(name, muted);
    } else if (sink->muted != muted) {
      mutes.emplace_back(sink->index, muted);
      names.push_back(name);
    }
  }
  const auto answers = muteSinks(s, mutes);
  for (size_t i = 0; i < mutes.size(); ++i) {
    if (!answers[i]) left.emplace(names[i], mutes[i].second);
  }
  return left;
}

tavrin::AudioFormat formatOf(const pa_sample_spec& spec) {
  tavrin::AudioFormat format;
  format.sampleRate = spec.rate;
  format.channels = spec.channels;
  format.interleaved = true;
  switch (spec.format) {
    case PA_SAMPLE_FLOAT32LE:
      format.sample = tavrin::SampleFormat::float32;
      break;
    case PA_SAMPLE_S16LE:
      format.sample = tavrin::SampleFormat::int16;
      break;
    case PA_SAMPLE_S32LE:
      format.sample = tavrin::SampleFormat::int32;
      break;
    default:
      // Nothing a PCM buffer of ours can hold.
      format.channels = 0;
  }
  return format;
}

std::optional<pa_sample_spec> specOf(const tavrin::AudioFormat& format) {
  if (!format.isValid() || !format.interleaved || format.channels > PA_CHANNELS_MAX || format.sampleRate > 384000) {
    return std::nullopt;
  }
  pa_sample_spec spec{};
  spec.rate = uint32_t(format.sampleRate);
  spec.channels = uint8_t(format.channels);
  spec.format = format.sample == tavrin::SampleFormat::float32 ? PA_SAMPLE_FLOAT32LE
                : format.sample == tavrin::SampleFormat::int16 ? PA_SAMPLE_S16LE
                                                               : PA_SAMPLE_S32LE;
  return spec;
}

// A value that can stand in the module's arguments between double quotes
// inside single quotes: nothing that would end either, nor a backslash.
bool quotable(const std::string& value) {
  if (value.empty()) return false;
  for (const char c : value) {
    if (c == '\'' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// A process id written in decimal, or none.
std::optional<pid_t> pidIn(std::string_view digits) {
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return pid_t(std::stol(std::string(digits)));
}

// Gone, or ended and not yet reaped (a guard wakes when its host ended,
// which may be before the host's parent reaped it).
bool processGone(pid_t pid) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0) return errno == ESRCH;
  const auto stat = tavrin::BoundedRead::of("/proc/" + std::to_string(pid) + "/stat", 4096);
  const auto close = stat.bytes.rfind(')');
  return stat.outcome == tavrin::BoundedRead::Outcome::read && close != std::string::npos &&
         close + 2 < stat.bytes.size() && (stat.bytes[close + 2] == 'Z' || stat.bytes[close + 2] == 'X');
}

// What a recorder asks of the server, the latency above all. The fragment
// is the latency wanted: about 10 ms, or the reader's unit where that is
// longer (less than a unit is of no use to it). With the latency flag the
// server runs the monitored output at that latency too: the tap's null sink
// takes it from its monitor, whatever the moved streams' own buffers ask
// (the smallest request wins), so the tap is no later than the speakers'
// monitor read the same way. A shorter fragment would only wake the server,
// its players and us more often for nothing. The rest is the server's:
// its largest queue, so that a reader held up for a while loses nothing;
// the others are for playback only.
pa_buffer_attr recordingAttributes(const pa_sample_spec& spec, size_t unitBytes) {
  pa_buffer_attr attributes{};
  attributes.maxlength = uint32_t(-1);
  attributes.tlength = uint32_t(-1);
  attributes.prebuf = uint32_t(-1);
  attributes.minreq = uint32_t(-1);
  attributes.fragsize = uint32_t(std::max<size_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec), unitBytes));
  return attributes;
}
constexpr auto recordingLatencyFlag = PA_STREAM_ADJUST_LATENCY;

void useCookie(pa_context* context, const std::filesystem::path& cookie) {
  if (!cookie.empty()) pa_context_load_cookie_from_file(context, cookie.c_str());
}

// A loop and a context of their own, connected once within the call's
// deadline: the guard's and the launch's.
class OneShot {
 public:
  OneShot(const std::string& server, const std::filesystem::path& cookie) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tavrin Veru");
    if (context_) {
      useCookie(context_, cookie);
      pa_context_set_state_callback(
          context_,
          [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
          loop_);
      if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >=
              0 &&
          pa_threaded_mainloop_start(loop_) >= 0) {
        running_ = true;
        const Sync s(loop_, context_);
        Alarm alarm{loop_};
        auto* api = pa_threaded_mainloop_get_api(loop_);
        pa_time_event* timer = alarm.set(s.deadline);
        for (;;) {
          const auto state = pa_context_get_state(context_);
          if (state == PA_CONTEXT_READY) {
            ready_ = true;
            break;
          }
          if (!PA_CONTEXT_IS_GOOD(state) || alarm.rang || !timer) break;
          pa_threaded_mainloop_wait(loop_);
        }
        if (timer) api->time_free(timer);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~OneShot() {
    if (!loop_) return;
    if (running_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  bool ready() const { return ready_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  // A call that gives back a run's leftovers: the whole of it has one
  // deadline, as any other call.
  Sync sync() const { return Sync(loop_, context_, PulseAudioSystem::callSeconds * 3); }

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
  bool ready_ = false;
};

}  // namespace

// A record as it was read: what it owes, and the mark of the server it was
// written on (empty in a record of an earlier version, which had none).
struct PulseAudioSystem::Leftover {
  Owed owed;
  std::string mark;
  // The text read, to tell whether someone wrote another since.
  std::string text;
};

struct PulseAudioSystem::Found {
  std::filesystem::path path;
  Leftover leftover;
};

namespace {

using Leftover = PulseAudioSystem::Leftover;

// The server as a record names it: the socket it listens on, what it is (by
// name, its version left out, so PulseAudio and PipeWire's pulse server on
// one socket are told apart) and the machine it runs on; none when it did
// not say.
std::optional<std::string> markOf(const Sync& s) {
  if (!s.live()) return std::nullopt;
  std::optional<nlohmann::json> mark;
  auto* operation = pa_context_get_server_info(
      s.context,
      [](pa_context* context, const pa_server_info* info, void* out) {
        if (!info) return;
        std::string socket = pa_context_get_server(context) ? pa_context_get_server(context) : "";
        if (socket.rfind("unix:", 0) == 0) socket.erase(0, 5);
        const std::string name = info->server_name ? info->server_name : "";
        *static_cast<std::optional<nlohmann::json>*>(out) = nlohmann::json{
            {"socket", socket},
            {"name", name.find("PipeWire") != std::string::npos ? "PipeWire" : name},
            {"host", info->host_name ? info->host_name : ""},
        };
      },
      &mark);
  if (!finish(s, operation) || !mark) return std::nullopt;
  return mark->dump();
}

// What the record says. `unreadable` is set when something stands there
// that is no record of this user's: not a regular file (a link is not
// followed), another user's, too large, or written for another user. It is
// left alone, and the next record of ours takes its place.
std::optional<Leftover> readRecord(const std::filesystem::path& path, bool* unreadable = nullptr) {
  auto refuse = [&] {
    if (unreadable) *unreadable = true;
    return std::nullopt;
  };
  const int fd = tavrin::BoundedRead::openNonBlocking(path, O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return refuse();
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_uid != getuid()) {
    close(fd);
    return refuse();
  }
  const auto read = tavrin::BoundedRead::ofOpen(fd, PulseAudioSystem::recordLimit);
  close(fd);
  if (read.outcome != tavrin::BoundedRead::Outcome::read) return refuse();
  const auto json = nlohmann::json::parse(read.bytes, nullptr, false);
  if (!json.is_object()) return refuse();
  if (const auto user = json.find("user");
      user != json.end() && (!user->is_number_unsigned() || user->get<uint64_t>() != getuid())) {
    return refuse();
  }
  Leftover leftover;
  leftover.text = read.bytes;
  auto& owed = leftover.owed;
  const auto sink = json.find("sink");
  const auto output = json.find("output");
  if (sink == json.end() || !sink->is_string() || output == json.end() || !output->is_string()) return std::nullopt;
  owed.sink = sink->get<std::string>();
  owed.output = output->get<std::string>();
  if (!PulseAudioSystem::isOurs(owed.sink)) return std::nullopt;
  if (const auto owner = json.find("owner"); owner != json.end() && owner->is_string()) {
    owed.owner = owner->get<std::string>();
  }
  if (const auto server = json.find("server"); server != json.end()) leftover.mark = server->dump();
  if (const auto streams = json.find("streams"); streams != json.end() && streams->is_array()) {
    for (const auto& entry : *streams) {
      if (!entry.is_object()) continue;
      const auto index = entry.find("index");
      const auto from = entry.find("sink");
      if (index == entry.end() || !index->is_number_unsigned() || from == entry.end() || !from->is_string()) continue;
      if (index->get<uint64_t>() >= PA_INVALID_INDEX) continue;
      owed.moved[uint32_t(index->get<uint64_t>())] = from->get<std::string>();
    }
  }
  if (const auto silenced = json.find("silenced"); silenced != json.end() && silenced->is_array()) {
    for (const auto& entry : *silenced) {
      if (!entry.is_object()) continue;
      const auto sink = entry.find("sink");
      const auto muted = entry.find("muted");
      if (sink == entry.end() || !sink->is_string() || muted == entry.end() || !muted->is_boolean()) continue;
      owed.silenced[sink->get<std::string>()] = muted->get<bool>();
    }
  }
  return leftover;
}

// Where a record of the owner `owner` on the server of `mark` stands when
// another's record holds `record` itself: beside it, "<name>.<tag>.json".
std::filesystem::path recordBeside(const std::filesystem::path& record, const std::string& mark,
                                   const std::string& owner) {
  return record.parent_path() /
         (record.stem().string() + "." + shortHash(mark + "\n" + owner) + record.extension().string());
}

// The records at `record` and beside it, each read as readRecord reads it
// (`unreadable` tells of `record` itself). A folder holds a few at most; a
// folder that holds many is not read beyond the first.
std::vector<PulseAudioSystem::Found> readRecords(const std::filesystem::path& record, bool* unreadable = nullptr) {
  constexpr size_t limit = 32;
  std::vector<std::filesystem::path> paths;
  const std::string stem = record.stem().string() + ".";
  const std::string extension = record.extension().string();
  std::error_code failed;
  for (auto entry = std::filesystem::directory_iterator(record.parent_path(), failed);
       !failed && entry != std::filesystem::directory_iterator() && paths.size() < limit; entry.increment(failed)) {
    const std::string name = entry->path().filename().string();
    if (name.size() != stem.size() + 8 + extension.size() || !name.starts_with(stem) || !name.ends_with(extension) ||
        name.substr(stem.size(), 8).find_first_not_of("0123456789abcdef") != std::string::npos) {
      continue;
    }
    paths.push_back(entry->path());
  }
  std::sort(paths.begin(), paths.end());
  paths.insert(paths.begin(), record);
  std::vector<PulseAudioSystem::Found> found;
  for (const auto& path : paths) {
    bool refused = false;
    if (auto leftover = readRecord(path, &refused)) found.push_back({path, std::move(*leftover)});
    if (path == record && unreadable) *unreadable = refused;
  }
  return found;
}

// The process a sink named by an earlier run's scheme belongs to
// ("tavrin_veru.<pid>" or "tavrin_veru.<pid>.<n>"), or none.
std::optional<pid_t> namedOwner(const std::string& name) {
  if (!PulseAudioSystem::isOurs(name)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(std::string_view(PulseAudioSystem::sinkPrefix).size());
  return pidIn(rest.substr(0, rest.find('.')));
}

// The owner of a record that still runs: this process or another host.
// A record of an earlier scheme names its owner by the process id alone.
bool recordOwnerRuns(const Leftover& leftover) {
  const auto& owed = leftover.owed;
  if (!owed.owner.empty()) return PulseAudioSystem::ownerRuns(owed.owner);
  const auto owner = namedOwner(owed.sink);
  return owner && !processGone(*owner);
}

bool recordOfThisProcess(const Leftover& leftover) {
  const auto& owed = leftover.owed;
  if (!owed.owner.empty()) return owed.owner == PulseAudioSystem::ownerMark(getpid());
  return namedOwner(owed.sink) == getpid();
}

// The processes connected to the server as a host of ours.
std::optional<std::set<pid_t>> connectedHosts(const Sync& s) {
  if (!s.live()) return std::nullopt;
  std::set<pid_t> hosts;
  auto* operation = pa_context_get_client_info_list(
      s.context,
      [](pa_context*, const pa_client_info* info, int end, void* out) {
        if (end || !info) return;
        const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_ID);
        const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (!id || !process || std::string_view(id) != "tavrin-veru") return;
        if (const auto pid = pidIn(process)) static_cast<std::set<pid_t>*>(out)->insert(*pid);
      },
      &hosts);
  if (!finish(s, operation)) return std::nullopt;
  return hosts;
}

// Whether the owner of our sink `sink` still runs. A sink of an earlier
// scheme names its owner by the process id alone, which another process
// may have been given since: its owner runs only while that process is
// also connected to the server as a host of ours.
bool sinkOwnerRuns(const Sync& s, const SinkEntry& sink, std::optional<std::set<pid_t>>& hosts) {
  if (!sink.owner.empty()) return PulseAudioSystem::ownerRuns(sink.owner);
  const auto owner = namedOwner(sink.name);
  if (!owner || processGone(*owner)) return false;
  if (!hosts) hosts = connectedHosts(s);
  // Not told: kept, as a sink that may be a live host's.
  return !hosts || hosts->count(*owner) > 0;
}

// The record's text for what is owed, on the server of `mark`.
nlohmann::ordered_json recordOf(const PulseAudioSystem::Owed& owed, const std::string& mark) {
  nlohmann::ordered_json streams = nlohmann::ordered_json::array();
  for (const auto& [index, from] : owed.moved) streams.push_back({{"index", index}, {"sink", from}});
  nlohmann::ordered_json silenced = nlohmann::ordered_json::array();
  for (const auto& [name, muted] : owed.silenced) silenced.push_back({{"sink", name}, {"muted", muted}});
  return {{"sink", owed.sink},     {"owner", owed.owner},
          {"output", owed.output}, {"server", nlohmann::ordered_json::parse(mark, nullptr, false)},
          {"user", getuid()},      {"streams", streams},
          {"silenced", silenced}};
}

// Whether a record read is one to give back on the server of `mark`: not
// another host's that still runs, and written on this server. A record of
// an earlier version names no server: it is taken for this server's only
// while this server still holds the sink it names (nothing else shows
// where it was written), and left alone otherwise.
bool appliesHere(const Leftover& leftover, const std::string& mark, const std::vector<SinkEntry>& sinks) {
  if (recordOwnerRuns(leftover) && !recordOfThisProcess(leftover)) return false;
  if (leftover.mark.empty()) return findSink(sinks, leftover.owed.sink) != nullptr;
  return leftover.mark == mark;
}

// What a give-back on a server came to.
struct GaveBack {
  // The server answered every call.
  bool answered = false;
  bool gave = false;
  // What the owed given still owes.
  PulseAudioSystem::Owed left;
};

// Gives back what `owed` holds on a connected server and removes the sinks
// of ours that `removable` says no one holds (their streams go to the
// output each stood for, or the server's own choice once it is gone).
GaveBack giveBackOn(const Sync& s, const PulseAudioSystem::Owed& owed,
                    const std::function<bool(const SinkEntry&)>& removable) {
  GaveBack result;
  result.left = owed;
  if (!owed.empty()) {
    const auto streams = giveBackStreams(s, owed.sink, owed.output, owed.output, owed.moved);
    if (streams) result.left.moved = *streams;
    // After the streams: they are back where they play before their
    // outputs sound again.
    result.left.silenced = giveBackMutes(s, owed.silenced);
    result.gave = result.left.moved.size() < owed.moved.size() || result.left.silenced.size() < owed.silenced.size();
  }
  if (const auto sinks = listSinks(s)) {
    for (const auto& sink : *sinks) {
      if (sink.module == PA_INVALID_INDEX || !removable(sink)) continue;
      if (sink.name != owed.sink && !sink.output.empty()) giveBackStreams(s, sink.name, sink.output, sink.output, {});
      if (!unloadModule(s, sink.module)) continue;
      result.gave = true;
      // What still played on it the server has put elsewhere.
      if (sink.name == owed.sink) result.left.moved.clear();
    }
  }
  result.answered = s.live();
  return result;
}

// A sink of ours whose owner is gone (`hosts`, the hosts connected to the
// server, asked once when a sink of an earlier scheme needs them).
bool orphaned(const Sync& s, const SinkEntry& sink, std::optional<std::set<pid_t>>& hosts) {
  return PulseAudioSystem::isOurs(sink.name) && !sinkOwnerRuns(s, sink, hosts);
}

// Replaces the record read as `was` with `owed` (or removes it when nothing
// is owed), unless someone wrote another since.
void replaceRecord(const std::filesystem::path& path, const Leftover& was, const PulseAudioSystem::Owed& owed,
                   const std::string& mark) {
  const auto standing = readRecord(path);
  if (!standing || standing->text != was.text) return;
  std::error_code ignored;
  if (owed.empty()) {
    std::filesystem::remove(path, ignored);
  } else {
    writeFileAtomically(path, recordOf(owed, mark).dump(), 0600);
  }
}

}  // namespace

bool PulseAudioSystem::isOurs(const std::string& name) {
  return name.size() > std::string_view(sinkPrefix).size() && name.rfind(sinkPrefix, 0) == 0;
}

namespace {

// The start time of process `pid` as /proc gives it (clock ticks since
// boot), or none when it is gone or has ended.
std::optional<std::string> startOf(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto stat = tavrin::BoundedRead::of("/proc/" + std::to_string(pid) + "/stat", 4096);
  const auto close = stat.bytes.rfind(')');
  if (stat.outcome != tavrin::BoundedRead::Outcome::read || close == std::string::npos) return std::nullopt;
  // After the name: the state (field 3) ... the start time (field 22).
  std::vector<std::string_view> fields;
  std::string_view rest(stat.bytes);
  rest.remove_prefix(close + 1);
  while (fields.size() < 20) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) break;
    rest.remove_prefix(begin);
    const auto end = rest.find(' ');
    fields.push_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X") return std::nullopt;
  return std::string(fields[19]);
}

}  // namespace

std::string PulseAudioSystem::ownerMark(pid_t pid) { return std::to_string(pid) + ":" + startOf(pid).value_or("0"); }

bool PulseAudioSystem::ownerRuns(const std::string& mark) {
  const auto colon = mark.find(':');
  const auto pid = colon == std::string::npos ? std::nullopt : pidIn(std::string_view(mark).substr(0, colon));
  if (!pid) return false;
  const auto start = startOf(*pid);
  return start && *start == mark.substr(colon + 1);
}

std::string PulseAudioSystem::sinkName(const std::filesystem::path& folder, unsigned slot) {
  // The same folder gives the same name in every run.
  return std::string(sinkPrefix) + "tap." + shortHash(folder.string()) + "." + std::to_string(slot);
}

std::filesystem::path PulseAudioSystem::cookieIn(const std::filesystem::path& home) {
  std::vector<std::filesystem::path> own;
  if (const char* file = std::getenv("PULSE_COOKIE"); file && *file) own.emplace_back(file);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* userHome = std::getenv("HOME");
  if (config && *config) own.push_back(std::filesystem::path(config) / "pulse" / "cookie");
  if (userHome && *userHome) {
    own.push_back(std::filesystem::path(userHome) / ".config" / "pulse" / "cookie");
    own.push_back(std::filesystem::path(userHome) / ".pulse-cookie");
  }
  for (const auto& path : own) {
    std::error_code failed;
    if (std::filesystem::is_regular_file(path, failed)) return path;
  }
  return home / "pulse-cookie";
}

PulseAudioSystem::GiveBack PulseAudioSystem::giveBackLeftovers(const std::filesystem::path& record,
                                                               const std::string& server,
                                                               const std::filesystem::path& cookie) {
  const auto found = record.empty() ? std::vector<Found>() : readRecords(record);
  OneShot link(server, cookie);
  if (!link.ready()) return GiveBack::noAnswer;
  pa_threaded_mainloop_lock(link.loop());
  // A call that runs out of time gives up the rest: tried again later.
  Silence silence;
  Sync s = link.sync();
  s.silence = &silence;
  const auto mark = markOf(s);
  const auto sinks = mark ? listSinks(s) : std::nullopt;
  if (!sinks) {
    pa_threaded_mainloop_unlock(link.loop());
    return GiveBack::noAnswer;
  }
  std::optional<std::set<pid_t>> hosts;
  auto removable = [&](const SinkEntry& sink) { return orphaned(s, sink, hosts); };
  bool gave = false;
  bool left = false;
  std::vector<std::pair<const Found*, Owed>> given;
  for (const auto& standing : found) {
    if (!appliesHere(standing.leftover, *mark, *sinks)) {
      left = true;
      continue;
    }
    const auto result = giveBackOn(s, standing.leftover.owed, removable);
    gave = gave || result.gave;
    left = left || !result.left.empty();
    given.emplace_back(&standing, result.left);
  }
  // The sinks of runs that are gone go, with a record or without.
  if (given.empty()) gave = giveBackOn(s, Owed{}, removable).gave;
  const bool answered = s.live();
  pa_threaded_mainloop_unlock(link.loop());
  for (const auto& [standing, owed] : given) replaceRecord(standing->path, standing->leftover, owed, *mark);
  if (gave) Log::info("sound: the host ended while tapping; the speakers play again");
  if (!answered) return GiveBack::noAnswer;
  return left ? GiveBack::left : GiveBack::done;
}

int PulseAudioSystem::runGuard(int pipe, const std::filesystem::path& record, const std::string& server,
                               const std::filesystem::path& cookie) {
  waitForGuardPipe(pipe);
  // A server that does not answer is tried again every second for a while;
  // after that the record waits for the next run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardPatienceSeconds);
  for (;;) {
    std::error_code missing;
    if (!std::filesystem::exists(record, missing) && !std::filesystem::is_symlink(record, missing) &&
        readRecords(record).empty()) {
      return 0;
    }
    if (giveBackLeftovers(record, server, cookie) != GiveBack::noAnswer) return 0;
    if (std::chrono::steady_clock::now() > until) {
      Log::info("sound: the sound server does not answer; what the host left is given back at its next start");
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// ---- The connection ---------------------------------------------------------

std::shared_ptr<PulseAudioSystem> PulseAudioSystem::make(Setup setup) {
  if (!setup.clock) setup.clock = std::make_shared<tavrin::SystemClock>();
  auto system = std::shared_ptr<PulseAudioSystem>(new PulseAudioSystem(std::move(setup)));
  system->start();
  return system;
}

PulseAudioSystem::PulseAudioSystem(Setup setup) : setup_(std::move(setup)), ownMark_(ownerMark(getpid())) {
  silence_.wentSilent = [this] { wentSilentLocked(); };
}

void PulseAudioSystem::start() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  pa_threaded_mainloop_set_name(loop_, "tavrin.sound");
  pa_threaded_mainloop_lock(loop_);
  connectLocked();
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_start(loop_);
}

PulseAudioSystem::~PulseAudioSystem() {
  // What is still owed is the guard's to give back, however long the
  // server takes: it is not waited for then.
  bool owing = false;
  if (loop_) {
    pa_threaded_mainloop_lock(loop_);
    owing = owed_.has_value() || redirected_.has_value();
    pa_threaded_mainloop_unlock(loop_);
  }
  if (loop_) {
    pa_threaded_mainloop_stop(loop_);
    for (auto& [id, recorder] : recorders_) closeLocked(*recorder);
    if (retry_) pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    dropContextLocked();
    pa_threaded_mainloop_free(loop_);
  }
  std::lock_guard lock(guardMutex_);
  // The guard wakes; with no record left it ends without a word, and is
  // reaped here. One that still gives back after a moment is left to end
  // on its own (this process is ending, and its parent reaps it then).
  if (guardPipe_ >= 0) close(guardPipe_);
  if (guardPid_ > 0 && !owing) {
    for (int tries = 0; tries < 200; ++tries) {
      const pid_t got = waitpid(guardPid_, nullptr, WNOHANG);
      if (got == guardPid_ || (got < 0 && errno != EINTR)) break;
      usleep(5000);
    }
  }
}

bool PulseAudioSystem::connected() const {
  if (!loop_) return false;
  pa_threaded_mainloop_lock(loop_);
  const bool ready = ready_;
  pa_threaded_mainloop_unlock(loop_);
  return ready;
}

pid_t PulseAudioSystem::guardPid() const {
  std::lock_guard lock(guardMutex_);
  return guardPid_;
}

void PulseAudioSystem::connectLocked() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavrin Veru");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "tavrin-veru");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tavrin Veru", properties);
  pa_proplist_free(properties);
  if (!context_) {
    scheduleRetryLocked();
    return;
  }
  useCookie(context_, setup_.cookie);
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<PulseAudioSystem*>(self)->contextStateLocked(); }, this);
  const char* server = setup_.server.empty() ? nullptr : setup_.server.c_str();
  if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) contextStateLocked();
}

void PulseAudioSystem::scheduleRetryLocked() {
  if (retry_) return;
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, pa_usec_t(setup_.retrySeconds * PA_USEC_PER_SEC));
  retry_ = pa_threaded_mainloop_get_api(loop_)->time_new(
      pa_threaded_mainloop_get_api(loop_), &when,
      [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        api->time_free(event);
        self->retry_ = nullptr;
        self->dropContextLocked();
        self->connectLocked();
      },
      this);
}

void PulseAudioSystem::dropContextLocked() {
  failing_ = false;
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void PulseAudioSystem::contextStateLocked() {
  if (!context_) return;
  pa_threaded_mainloop_signal(loop_, 0);
  const auto state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY) {
    ready_ = true;
    ++connection_;
    silence_.silent = false;
    asking_ = false;
    absenceLogged_ = false;
    if (everConnected_) Log::info("sound: the sound server is back");
    everConnected_ = true;
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* self) {
          static_cast<PulseAudioSystem*>(self)->subscriptionLocked(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK,
                                                                   event & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
        },
        this);
    auto* subscribing =
        pa_context_subscribe(context_,
                             pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                    PA_SUBSCRIPTION_MASK_SINK),
                             nullptr, nullptr);
    if (subscribing) pa_operation_unref(subscribing);
    if (setup_.worker) {
      std::weak_ptr<PulseAudioSystem> weak = weak_from_this();
      const uint64_t connection = connection_;
      setup_.worker->post([weak, connection] {
        if (auto self = weak.lock()) self->afterConnect(connection);
      });
    }
    return;
  }
  if (PA_CONTEXT_IS_GOOD(state) || failing_) return;
  // Failed or ended: everything of that server is gone with it. The
  // context itself goes at the next try, outside its own callbacks.
  failing_ = true;
  const bool wasReady = ready_;
  ready_ = false;
  if (!absenceLogged_) {
    absenceLogged_ = true;
    if (wasReady) {
      Log::info("sound: the sound server went away; the device gets silence until it is back");
    } else if (!everConnected_) {
      Log::info(std::string("sound: no sound server (") + pa_strerror(pa_context_errno(context_)) +
                "); the device gets silence");
    }
  }
  for (auto& [id, recorder] : recorders_) closeLocked(*recorder);
  sinks_.clear();
  sinkNames_.clear();
  redirected_.reset();
  redirectedIndex_ = PA_INVALID_INDEX;
  moved_.clear();
  followed_.clear();
  // What they had is in the record, given back at the next connection.
  silenced_.clear();
  muteAsked_.clear();
  usersOwn_.clear();
  sinkLooks_.clear();
  // The next server on this socket may be another.
  mark_.clear();
  silence_.silent = false;
  asking_ = false;
  serverDefault_.clear();
  scheduleRetryLocked();
}

// On the worker, once per connection: what a run before left is given back
// before anything of this run is made, then the recorders start and the
// watchers hear that the output may be another.
void PulseAudioSystem::afterConnect(uint64_t connection) {
  settleOwed(connection);
  pa_threaded_mainloop_lock(loop_);
  if (!ready_ || connection != connection_) {
    pa_threaded_mainloop_unlock(loop_);
    return;
  }
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  if (const auto sinks = listSinks(s)) {
    for (const auto& sink : *sinks) sinkNames_[sink.index] = sink.name;
  }
  const auto name = serverDefault(s);
  if (name) serverInfoLocked(*name);
  if (!s.live()) {
    pa_threaded_mainloop_unlock(loop_);
    return;
  }
  for (auto& [id, recorder] : recorders_) {
    if (recorder->started && !recorder->stream) openLocked(*recorder);
  }
  quickenFreshLocked();
  const bool again = connection > 1;
  pa_threaded_mainloop_unlock(loop_);
  if (again) notifyWatchers();
}

bool PulseAudioSystem::unheldLocked(const std::string& name, const std::string& owner) const {
  if (owner != ownMark_ || name == makingSink_) return false;
  for (const auto& [module, own] : sinks_) {
    if (own == name) return false;
  }
  return true;
}

namespace {

// Adds to `into` what `more` owes that `into` does not.
void fold(PulseAudioSystem::Owed& into, const PulseAudioSystem::Owed& more) {
  if (into.sink.empty()) {
    into.sink = more.sink;
    into.owner = more.owner;
    into.output = more.output;
  }
  into.moved.insert(more.moved.begin(), more.moved.end());
  into.silenced.insert(more.silenced.begin(), more.silenced.end());
}

}  // namespace

void PulseAudioSystem::settleOwed(uint64_t connection) {
  std::lock_guard recordLock(recordMutex_);
  // Read before the server's lock is taken: a slow disk holds up no sound.
  bool unreadable = false;
  const auto found = setup_.record.empty() ? std::vector<Found>() : readRecords(setup_.record, &unreadable);
  if (unreadable && !recordComplained_) {
    recordComplained_ = true;
    Log::info("sound: " + setup_.record.string() +
              " is no record of ours (not a file of this user's, or too large); left alone until a tap replaces it");
  }
  bool theirsGiven = false;
  bool oursGiven = false;
  std::vector<Found> given;
  std::string text;
  std::string mark;
  {
    Held held(loop_);
    // A tap that stands holds what is owed, and writes the record.
    if (!ready_ || connection != connection_ || redirected_) return;
    Sync s(loop_, context_);
    s.following(ready_, connection_, silence_);
    if (mark_.empty()) mark_ = markOf(s).value_or("");
    const auto sinks = mark_.empty() ? std::nullopt : listSinks(s);
    if (!sinks) return;
    mark = mark_;
    // Our own record (the server went, or did not answer, meanwhile) is
    // what we owe; those of runs that are gone are given back after ours.
    Owed ours = owed_.value_or(Owed{});
    std::vector<Owed> theirs;
    for (const auto& record : found) {
      if (!appliesHere(record.leftover, mark_, *sinks)) continue;
      given.push_back(record);
      if (recordOfThisProcess(record.leftover)) {
        fold(ours, record.leftover.owed);
      } else {
        theirs.push_back(record.leftover.owed);
      }
    }
    // The sinks of runs that are gone go, with a record or without.
    if (theirs.empty()) theirs.emplace_back();
    std::optional<std::set<pid_t>> hosts;
    auto unheld = [this](const SinkEntry& sink) { return unheldLocked(sink.name, sink.owner); };
    auto unheldOrOrphaned = [&](const SinkEntry& sink) {
      return unheldLocked(sink.name, sink.owner) || orphaned(s, sink, hosts);
    };
    const auto first = giveBackOn(s, ours, unheld);
    Owed left = first.left;
    oursGiven = first.gave;
    for (const auto& owed : theirs) {
      const auto second = giveBackOn(s, owed, unheldOrOrphaned);
      fold(left, second.left);
      theirsGiven = theirsGiven || second.gave;
    }
    owed_ = left.empty() ? std::nullopt : std::optional(left);
    if (owed_) text = recordOf(*owed_, mark_).dump();
  }
  if (theirsGiven) Log::info("sound: gave back the sound a run before left muted");
  if (oursGiven) Log::info("sound: gave back the sound the server kept while it did not answer");
  if (!setup_.record.empty()) storeOwed(text, mark, given);
}

void PulseAudioSystem::keepOwed() {
  if (setup_.record.empty()) return;
  std::lock_guard lock(recordMutex_);
  std::string text;
  std::string mark;
  {
    Held held(loop_);
    // A tap that stands writes its own record.
    if (redirected_) return;
    mark = mark_;
    if (owed_ && !owed_->empty() && !mark.empty()) text = recordOf(*owed_, mark).dump();
  }
  storeOwed(text, mark, {});
}

void PulseAudioSystem::storeOwed(const std::string& text, const std::string& mark, const std::vector<Found>& given) {
  auto unchanged = [&](const std::filesystem::path& path) {
    const auto standing = readRecord(path);
    for (const auto& record : given) {
      if (record.path == path) return standing && standing->text == record.leftover.text;
    }
    return false;
  };
  std::filesystem::path target = recordAt_;
  if (target.empty()) {
    // The record's own name while nothing but ours stands there; beside it
    // otherwise: another server's record, or another host's, is that
    // server's or host's to give back.
    const auto standing = readRecord(setup_.record);
    const bool free = !standing || recordOfThisProcess(*standing) || unchanged(setup_.record);
    target = free ? setup_.record : recordBeside(setup_.record, mark, ownMark_);
  }
  std::error_code ignored;
  if (text.empty()) {
    const auto standing = readRecord(target);
    if (standing && (recordOfThisProcess(*standing) || unchanged(target))) std::filesystem::remove(target, ignored);
    recordAt_.clear();
  } else {
    makePrivateFolder(setup_.record.parent_path());
    const auto error = writeFileAtomically(target, text, 0600);
    if (error.empty()) {
      recordAt_ = target;
    } else {
      Log::info("sound: could not keep the record of the moved sound: " + error);
      return;
    }
  }
  // What the records given back here still owed is in ours now.
  for (const auto& record : given) {
    if (record.path != target && unchanged(record.path)) std::filesystem::remove(record.path, ignored);
  }
}

void PulseAudioSystem::wentSilentLocked() {
  Log::info("sound: the sound server does not answer; calls to it fail at once until it does");
  askWhetherBackLocked();
}

void PulseAudioSystem::askWhetherBackLocked() {
  if (asking_ || !context_ || !ready_ || !silence_.silent) return;
  // The answer comes on the loop's thread while this context stands (its
  // end cancels the question, and a new connection starts unsilenced).
  auto* asking = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        self->asking_ = false;
        if (!self->silence_.silent) return;
        // No answer in libpulse's own time: asked again.
        if (!info) {
          self->askWhetherBackLocked();
          return;
        }
        self->silence_.silent = false;
        Log::info("sound: the sound server answers again");
        if (!self->setup_.worker) return;
        std::weak_ptr<PulseAudioSystem> weak = self->weak_from_this();
        self->setup_.worker->post([weak, connection = self->connection_] {
          auto held = weak.lock();
          if (!held) return;
          held->settleOwed(connection);
          // A tap that failed meanwhile is tried again.
          held->notifyWatchers();
        });
      },
      this);
  asking_ = asking != nullptr;
  if (asking) pa_operation_unref(asking);
}

bool PulseAudioSystem::silent() const {
  if (!loop_) return false;
  pa_threaded_mainloop_lock(loop_);
  const bool silent = silence_.silent;
  pa_threaded_mainloop_unlock(loop_);
  return silent;
}

void PulseAudioSystem::serverInfoLocked(const std::string& defaultSink) {
  serverDefault_ = defaultSink;
  if (defaultSink.empty() || isOurs(defaultSink)) return;
  if (defaultSink == realOutput_) {
    openWaitingLocked();
    return;
  }
  const bool change = !realOutput_.empty();
  realOutput_ = defaultSink;
  // The recorders of the default output follow it, and hear it at once
  // where it renders ahead (asked from the worker: the loop's own thread
  // cannot wait for the server's answers).
  for (auto& [id, recorder] : recorders_) {
    if (recorder->sink || !recorder->started) continue;
    closeLocked(*recorder);
    openLocked(*recorder);
  }
  quickenFreshSoonLocked();
  if (change) {
    std::weak_ptr<PulseAudioSystem> weak = weak_from_this();
    // Watchers are told off the loop's thread.
    if (setup_.worker) {
      setup_.worker->post([weak] {
        if (auto self = weak.lock()) self->notifyWatchers();
      });
    }
  }
}

// The recorders of the default output whose stream failed because the
// output was not there (a server that has just started again may bring its
// outputs back after it answers, under the same names).
void PulseAudioSystem::openWaitingLocked() {
  for (auto& [id, recorder] : recorders_) {
    if (!recorder->sink && recorder->started && !recorder->stream) openLocked(*recorder);
  }
  quickenFreshSoonLocked();
}

void PulseAudioSystem::quickenFreshSoonLocked() {
  const bool fresh = std::any_of(recorders_.begin(), recorders_.end(), [](const auto& r) { return r.second->fresh; });
  if (!fresh || !setup_.worker) return;
  setup_.worker->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    Held held(self->loop_);
    self->quickenFreshLocked();
  });
}

void PulseAudioSystem::subscriptionLocked(unsigned facility, unsigned type, uint32_t index) {
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    auto* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* self) {
          if (!info) return;
          static_cast<PulseAudioSystem*>(self)->serverInfoLocked(info->default_sink_name ? info->default_sink_name
                                                                                         : "");
        },
        this);
    if (operation) pa_operation_unref(operation);
    return;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SINK) {
    sinkEventLocked(type, index);
    return;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
      moved_.erase(index);
      followed_.erase(index);
      return;
    }
    if (redirected_) streamEventLocked(index);
  }
}

// A stream that appears, or moves elsewhere, while the tap stands goes onto
// the tap at once, from the loop's own thread: asked as soon as the server
// tells of it, before the stream's first sound has been mixed anywhere (a
// program the server remembers on the speakers included). Streams of this
// process and streams on another sink of ours (another host's tap) stay.
void PulseAudioSystem::streamEventLocked(uint32_t index) {
  // The answer comes on the loop's thread while this context stands (its
  // end cancels the lookup), and the loop ends before this object does.
  auto* operation = pa_context_get_sink_input_info(
      context_, index,
      [](pa_context* context, const pa_sink_input_info* info, int end, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        if (end || !info || !self->ready_ || !self->redirected_) return;
        const uint32_t tap = self->redirectedIndex_;
        if (tap == PA_INVALID_INDEX || info->sink == tap) return;
        const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (process && std::string(process) == std::to_string(getpid())) return;
        if (const auto sink = self->sinkNames_.find(info->sink); sink != self->sinkNames_.end()) {
          if (isOurs(sink->second)) return;
        }
        if (!self->moved_.count(info->index) &&
            self->followed_.emplace(info->index, self->meantSinkLocked(*info)).second) {
          self->recordFollowedLocked();
        }
        auto* moving = pa_context_move_sink_input_by_index(context, info->index, tap, nullptr, nullptr);
        if (moving) pa_operation_unref(moving);
      },
      this);
  if (operation) pa_operation_unref(operation);
}

// PipeWire tells of a new stream before its session manager has linked it
// anywhere (its sink is then none); the sink it asked for is in its
// properties, by name.
uint32_t PulseAudioSystem::meantSinkLocked(const pa_sink_input_info& info) const {
  if (info.sink != PA_INVALID_INDEX) return info.sink;
  const char* target = pa_proplist_gets(info.proplist, "target.object");
  if (!target) return info.sink;
  for (const auto& [index, name] : sinkNames_) {
    if (name == target) return index;
  }
  return info.sink;
}

// Keeps the names of the server's sinks, and the tap's level at 100 % and
// unmuted whoever changes it: the device hears what the programs play, not
// what a volume key on the desktop made of it.
void PulseAudioSystem::sinkEventLocked(unsigned type, uint32_t index) {
  if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
    sinkNames_.erase(index);
    return;
  }
  auto* operation = pa_context_get_sink_info_by_index(
      context_, index,
      [](pa_context* context, const pa_sink_info* info, int end, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        // Looks are answered in the order they were asked; each ends with
        // an end (or a failure).
        if (end || !info) {
          if (!self->sinkLooks_.empty()) self->sinkLooks_.pop_front();
          return;
        }
        if (!self->ready_) return;
        const std::string name = info->name ? info->name : "";
        self->sinkNames_[info->index] = name;
        if (name == self->realOutput_) self->openWaitingLocked();
        if (!isOurs(name)) {
          const uint64_t asks = self->sinkLooks_.empty() ? 0 : self->sinkLooks_.front();
          if (self->silenceLocked(info->index, name, info->mute != 0, asks)) self->recordFollowedLocked();
          return;
        }
        if (!self->ownSinkLocked(name)) return;
        pa_cvolume full;
        pa_cvolume_reset(&full, info->volume.channels ? info->volume.channels : 2);
        if (!pa_cvolume_equal(&info->volume, &full)) {
          if (auto* set = pa_context_set_sink_volume_by_index(context, info->index, &full, nullptr, nullptr)) {
            pa_operation_unref(set);
          }
        }
        if (info->mute) {
          if (auto* set = pa_context_set_sink_mute_by_index(context, info->index, 0, nullptr, nullptr)) {
            pa_operation_unref(set);
          }
        }
      },
      this);
  if (!operation) return;
  sinkLooks_.push_back(muteAsks_);
  pa_operation_unref(operation);
}

bool PulseAudioSystem::silenceLocked(uint32_t index, const std::string& name, bool muted, uint64_t asks) {
  if (!redirected_ || name.empty() || !context_ || usersOwn_.count(name)) return false;
  const auto kept = silenced_.find(name);
  // New while the tap stands: its user's when it is muted already.
  if (kept == silenced_.end() && muted) {
    usersOwn_.insert(name);
    return false;
  }
  const auto asked = muteAsked_.find(name);
  // New and playing, or ours and not muted yet: silenced now.
  if (kept == silenced_.end() || asked == muteAsked_.end()) {
    const bool added = silenced_.emplace(name, false).second;
    if (!muted) {
      muteAsked_[name] = ++muteAsks_;
      if (auto* set = pa_context_set_sink_mute_by_index(context_, index, 1, nullptr, nullptr)) pa_operation_unref(set);
    }
    return added;
  }
  // Muted as we set it; or looked at before our mute was asked: nothing
  // said of its user.
  if (muted || asked->second > asks) return false;
  // Unmuted by someone else since: the output is its user's, as they set
  // it now and whatever they set later, and nothing of ours is given back.
  silenced_.erase(kept);
  muteAsked_.erase(asked);
  usersOwn_.insert(name);
  return true;
}

void PulseAudioSystem::muteSilencedLocked() {
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  std::vector<std::pair<uint32_t, bool>> mutes;
  for (const auto& [index, name] : sinkNames_) {
    if (!silenced_.count(name)) continue;
    mutes.emplace_back(index, true);
    muteAsked_[name] = ++muteAsks_;
  }
  muteSinks(s, mutes);
}

void PulseAudioSystem::notifyWatchers() {
  std::vector<std::pair<tavrin::QueuePtr, std::function<void()>>> watchers;
  {
    std::lock_guard lock(watchersMutex_);
    watchers = watchers_;
  }
  for (auto& [queue, onChange] : watchers) queue->post(onChange);
}

void PulseAudioSystem::watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) {
  if (!queue || !onChange) return;
  std::lock_guard lock(watchersMutex_);
  watchers_.emplace_back(std::move(queue), std::move(onChange));
}

// ---- Blocking calls ---------------------------------------------------------

AudioSystem::Status PulseAudioSystem::defaultOutput(std::optional<std::string>& name) {
  Held held(loop_);
  if (!ready_) return PA_ERR_CONNECTIONREFUSED;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  const auto current = serverDefault(s);
  if (!current) return lastError(s);
  serverInfoLocked(*current);
  name = realOutput_.empty() ? std::nullopt : std::optional(realOutput_);
  return 0;
}

// The tap and the one made while it stands take turns between this host's
// two names, which the server's saved settings keep for ever. A name held
// by a leftover (a sink of this process no tap holds, whose give-back ran
// out of time, or one of a run that is gone) is taken back: the leftover's
// streams go to the output it stands for (while a tap stands, that output
// is muted and they follow onto the tap) and it is unloaded. Only when both
// names are held by live taps (two hosts on one data folder) is a third
// taken. Empty when the server did not answer.
namespace {

std::string freeSinkName(const Sync& s, const std::vector<SinkEntry>& present, const std::filesystem::path& folder,
                         const std::function<bool(const SinkEntry&)>& ownLeftover) {
  for (unsigned slot = 0; slot < 2; ++slot) {
    if (!findSink(present, PulseAudioSystem::sinkName(folder, slot))) return PulseAudioSystem::sinkName(folder, slot);
  }
  std::optional<std::set<pid_t>> hosts;
  for (unsigned slot = 0; slot < 2; ++slot) {
    const SinkEntry* held = findSink(present, PulseAudioSystem::sinkName(folder, slot));
    if (held->module == PA_INVALID_INDEX) continue;
    if (!ownLeftover(*held) && !orphaned(s, *held, hosts)) continue;
    if (!held->output.empty()) giveBackStreams(s, held->name, held->output, held->output, {});
    if (unloadModule(s, held->module)) return held->name;
    if (!s.live()) return {};
  }
  std::string name;
  for (unsigned slot = 2; name.empty() || findSink(present, name); ++slot)
    name = PulseAudioSystem::sinkName(folder, slot);
  return name;
}

}  // namespace

AudioSystem::Status PulseAudioSystem::createSink(const SinkDescription& description, const std::string& output,
                                                 SinkID& sink) {
  Held held(loop_);
  if (!ready_) return PA_ERR_CONNECTIONREFUSED;
  const auto spec = specOf(description.format);
  if (!spec) return PA_ERR_INVALID;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  const auto present = listSinks(s);
  if (!present) return lastError(s);
  const auto folder =
      setup_.record.empty() ? std::filesystem::path("/proc") / std::to_string(getpid()) : setup_.record.parent_path();
  const auto name =
      freeSinkName(s, *present, folder, [this](const SinkEntry& sink) { return unheldLocked(sink.name, sink.owner); });
  if (name.empty()) return lastError(s);
  std::string arguments = "sink_name=" + name + " rate=" + std::to_string(spec->rate) +
                          " channels=" + std::to_string(spec->channels) +
                          " format=" + pa_sample_format_to_string(spec->format);
  // Outside names only ever go between quotes, and only when nothing in
  // them could end the quotes.
  std::string properties;
  if (quotable(description.name)) properties += "device.description=\"" + description.name + "\"";
  if (quotable(output))
    properties += std::string(properties.empty() ? "" : " ") + outputProperty + "=\"" + output + "\"";
  properties += std::string(properties.empty() ? "" : " ") + ownerProperty + "=\"" + ownMark_ + "\"";
  arguments += " sink_properties='" + properties + "'";
  // Asked of a silent server, the sink would come when no one waits for it.
  if (!s.live()) return lastError(s);
  makingSink_ = name;
  uint32_t module = PA_INVALID_INDEX;
  auto* operation = pa_context_load_module(
      context_, "module-null-sink", arguments.c_str(),
      [](pa_context*, uint32_t index, void* out) { *static_cast<uint32_t*>(out) = index; }, &module);
  const bool made = finish(s, operation) && module != PA_INVALID_INDEX;
  makingSink_.clear();
  if (!made) return lastError(s);
  sink = module;
  sinks_[module] = name;
  return 0;
}

AudioSystem::Status PulseAudioSystem::destroySink(SinkID sink) {
  Held held(loop_);
  const auto found = sinks_.find(sink);
  if (found == sinks_.end()) return PA_ERR_NOENTITY;
  sinks_.erase(found);
  if (!ready_) return PA_ERR_CONNECTIONREFUSED;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  return unloadModule(s, sink) ? 0 : lastError(s);
}

AudioSystem::Status PulseAudioSystem::sinkFormat(SinkID sink, tavrin::AudioFormat& format) {
  Held held(loop_);
  if (!ready_) return PA_ERR_CONNECTIONREFUSED;
  const auto found = sinks_.find(sink);
  if (found == sinks_.end()) return PA_ERR_NOENTITY;
  const std::string name = found->second;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  const auto sinks = listSinks(s);
  if (!sinks) return lastError(s);
  const SinkEntry* entry = findSink(*sinks, name);
  if (!entry) return PA_ERR_NOENTITY;
  format = formatOf(entry->spec);
  return 0;
}

bool PulseAudioSystem::ownSinkLocked(const std::string& name) const {
  for (const auto& [module, own] : sinks_) {
    if (own == name) return true;
  }
  return false;
}

std::optional<bool> PulseAudioSystem::tapLinkedLocked(SinkID sink) const {
  for (const auto& [id, recorder] : recorders_) {
    if (recorder->sink == sink && recorder->stream) return recorder->linked;
  }
  return std::nullopt;
}

// Moves every stream but this process's own (and another host's) onto the
// sink. While another sink of ours holds the redirect, it is handed over:
// the streams go from that sink straight onto this one, where they came
// from first is kept, and nothing plays on the speakers meanwhile. The
// record is written before anything moves, with the server's lock let go
// (a slow disk holds up no sound), and the guard is started the same way.
AudioSystem::Status PulseAudioSystem::redirectPlayback(SinkID sink) {
  {
    Held held(loop_);
    if (!ready_) return PA_ERR_CONNECTIONREFUSED;
    const auto own = sinks_.find(sink);
    if (own == sinks_.end()) return PA_ERR_NOENTITY;
    const std::string target = own->second;
    const std::string before = redirected_ ? redirectedFrom_ : std::string();
    const auto movedBefore = redirected_ ? moved_ : std::map<uint32_t, std::string>();
    Sync s(loop_, context_);
    s.following(ready_, connection_, silence_);
    const auto current = serverDefault(s);
    if (!current) return lastError(s);
    serverInfoLocked(*current);
    // The record names the server: no record is written without it.
    if (mark_.empty()) mark_ = markOf(s).value_or("");
    if (mark_.empty()) return lastError(s);
    const auto sinks = listSinks(s);
    const auto inputs = listInputs(s);
    if (!sinks || !inputs) return lastError(s);
    const SinkEntry* entry = findSink(*sinks, target);
    if (!entry) return PA_ERR_NOENTITY;
    // The outputs are muted by these indices, which the connection's first
    // look (on the worker) may not have learnt yet.
    for (const auto& other : *sinks) sinkNames_[other.index] = other.name;
    std::map<uint32_t, std::string> moved;
    const std::string self = std::to_string(getpid());
    leftovers_.clear();
    for (const auto& other : *sinks) {
      if (other.owner == ownMark_ && !ownSinkLocked(other.name)) leftovers_.insert(other.index);
    }
    for (const auto& input : *inputs) {
      if (input.sink == entry->index || input.process == self) continue;
      const SinkEntry* from = findSink(*sinks, input.sink);
      const std::string fromName = from ? from->name : realOutput_;
      // On another host's tap: that host's to give back. One of this
      // process's that a give-back left is ours: its streams come along.
      if (isOurs(fromName) && !ownSinkLocked(fromName) && !leftovers_.count(input.sink)) continue;
      if (const auto earlier = movedBefore.find(input.index); earlier != movedBefore.end()) {
        moved[input.index] = earlier->second;
      } else if (const auto owed = owed_ ? owed_->moved.find(input.index) : std::map<uint32_t, std::string>::iterator();
                 owed_ && owed != owed_->moved.end()) {
        // Left on a sink of ours by a give-back that ran out of time.
        moved[input.index] = owed->second;
      } else if (const auto came = followed_.find(input.index); came != followed_.end()) {
        const SinkEntry* origin = findSink(*sinks, came->second);
        moved[input.index] = origin ? origin->name : realOutput_;
      } else {
        moved[input.index] = isOurs(fromName) ? realOutput_ : fromName;
      }
    }
    redirected_ = sink;
    redirectedIndex_ = entry->index;
    redirectedFrom_ = before.empty() ? realOutput_ : before;
    moved_ = std::move(moved);
    followed_.clear();
    // A tap handed over keeps what the outputs had before the first. Only
    // an output that plays is silenced and given back: one muted already
    // is its user's. What a give-back of ours still owes an output is what
    // it gets back.
    for (const auto& other : *sinks) {
      if (isOurs(other.name) || silenced_.count(other.name) || usersOwn_.count(other.name)) continue;
      if (const auto owed = owed_ ? owed_->silenced.find(other.name) : std::map<std::string, bool>::iterator();
          owed_ && owed != owed_->silenced.end()) {
        silenced_.emplace(other.name, owed->second);
        owed_->silenced.erase(owed);
      } else if (other.muted) {
        usersOwn_.insert(other.name);
      } else {
        silenced_.emplace(other.name, false);
      }
    }
    if (owed_) owed_->moved.clear();
  }
  // Written before anything is muted or moves: a process killed half-way
  // still has its sound given back.
  writeRecord();
  ensureGuard();
  Held held(loop_);
  if (!ready_ || redirected_ != sink) return PA_ERR_CONNECTIONREFUSED;
  // The outputs go quiet before their streams move: nothing plays on them
  // while the streams are on the way, nor from a stream that starts there.
  muteSilencedLocked();
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  awaitLinked(
      s, [&] { return tapLinkedLocked(sink); }, tapLinkSeconds);
  if (!s.live() || redirected_ != sink) return PA_ERR_CONNECTIONREFUSED;
  // Everything not on the tap now, not only what was listed: a stream may
  // have come while the lock was let go.
  const auto inputs = listInputs(s);
  if (!inputs) return lastError(s);
  const std::string self = std::to_string(getpid());
  const uint32_t tap = redirectedIndex_;
  std::vector<std::pair<uint32_t, uint32_t>> moves;
  for (const auto& input : *inputs) {
    if (input.sink == tap || input.process == self) continue;
    if (const auto name = sinkNames_.find(input.sink); name != sinkNames_.end()) {
      if (isOurs(name->second) && !ownSinkLocked(name->second) && !leftovers_.count(input.sink)) continue;
    }
    moves.emplace_back(input.index, tap);
  }
  if (moveInputs(s, moves) != moves.size() && !s.live()) return lastError(s);
  return 0;
}

// Gives back what the redirect took, each step confirmed by the server:
// what it did not confirm stays owed, in the record, for when it answers
// again (or the guard, or the next run). Nothing here waits longer than
// one call's deadline: a server that lets one call run out is silent, and
// the rest fail at once.
AudioSystem::Status PulseAudioSystem::restorePlayback(SinkID sink) {
  bool owing = false;
  {
    Held held(loop_);
    if (redirected_ != sink) return 0;
    const auto own = sinks_.find(sink);
    // Cleared first: the streams moved back are not followed onto the tap.
    redirected_.reset();
    redirectedIndex_ = PA_INVALID_INDEX;
    Owed left;
    left.sink = own != sinks_.end() ? own->second : std::string();
    left.owner = ownMark_;
    left.output = redirectedFrom_;
    left.moved = std::move(moved_);
    left.silenced = std::move(silenced_);
    auto followed = std::move(followed_);
    moved_.clear();
    followed_.clear();
    silenced_.clear();
    muteAsked_.clear();
    usersOwn_.clear();
    for (const auto& [input, from] : followed) {
      if (const auto name = sinkNames_.find(from); name != sinkNames_.end()) left.moved.emplace(input, name->second);
    }
    if (ready_ && own != sinks_.end()) {
      Sync s(loop_, context_);
      s.following(ready_, connection_, silence_);
      if (const auto streams = giveBackStreams(s, left.sink, redirectedFrom_, realOutput_, left.moved)) {
        left.moved = *streams;
      }
      // Once the streams are back where they play.
      left.silenced = giveBackMutes(s, left.silenced);
    }
    if (!left.empty()) {
      if (!owed_) owed_ = Owed{};
      fold(*owed_, left);
    }
    owing = owed_.has_value() && !owed_->empty();
    if (!owing) owed_.reset();
  }
  // Only our own record goes: another host on this data folder may have
  // written its own since. A write of ours that was under way has
  // finished, and any later one finds no redirect and writes nothing.
  keepOwed();
  return owing ? PA_ERR_TIMEOUT : 0;
}

std::string PulseAudioSystem::recordLocked() const {
  if (setup_.record.empty() || !redirected_ || mark_.empty()) return {};
  const auto own = sinks_.find(*redirected_);
  if (own == sinks_.end()) return {};
  Owed owed;
  owed.sink = own->second;
  owed.owner = ownMark_;
  owed.output = redirectedFrom_;
  owed.moved = moved_;
  // Those that came while the tap stood, by the name of the sink each came
  // from (the output it stands for when that name is not known, or is a
  // sink of ours).
  for (const auto& [index, from] : followed_) {
    if (moved_.count(index)) continue;
    const auto name = sinkNames_.find(from);
    const bool known = name != sinkNames_.end() && !isOurs(name->second);
    owed.moved.emplace(index, known ? name->second : redirectedFrom_);
  }
  owed.silenced = silenced_;
  // An output a give-back of ours still owes and that is gone meanwhile.
  if (owed_) owed.silenced.insert(owed_->silenced.begin(), owed_->silenced.end());
  return recordOf(owed, mark_).dump();
}

// The record as it stands when the write begins; one write at a time, so
// the last one written is never older than one before it.
void PulseAudioSystem::writeRecord() {
  if (setup_.record.empty()) return;
  std::lock_guard lock(recordMutex_);
  std::string text;
  std::string mark;
  {
    Held held(loop_);
    recordWritePosted_ = false;
    text = recordLocked();
    mark = mark_;
  }
  if (text.empty()) return;
  storeOwed(text, mark, {});
}

// A stream followed onto the tap from the loop's thread: the record is
// written again on the worker, away from the server's lock, once for a
// burst of them.
void PulseAudioSystem::recordFollowedLocked() {
  if (setup_.record.empty() || !setup_.worker || recordWritePosted_) return;
  recordWritePosted_ = true;
  std::weak_ptr<PulseAudioSystem> weak = weak_from_this();
  setup_.worker->post([weak] {
    if (auto self = weak.lock()) self->writeRecord();
  });
}

void PulseAudioSystem::ensureGuard() {
  std::lock_guard lock(guardMutex_);
  if (setup_.guard.empty() || setup_.record.empty()) return;
  if (guardPid_ > 0) {
    // A guard that ended (killed by someone) is reaped and started again.
    if (waitpid(guardPid_, nullptr, WNOHANG) != guardPid_) return;
    if (guardPipe_ >= 0) close(guardPipe_);
    guardPid_ = 0;
    guardPipe_ = -1;
  }
  if (guardPid_ != 0) return;
  std::string error;
  std::vector<std::string> arguments{setup_.record.string(), setup_.server};
  if (!setup_.cookie.empty()) arguments.push_back(setup_.cookie.string());
  const auto guard = startGuard(setup_.guard.string(), arguments, &error);
  if (!guard) {
    Log::info("sound: no guard for the speakers (" + error +
              "); a host killed while tapping leaves them to its next start");
    // Not tried again for every tap.
    guardPid_ = -1;
    return;
  }
  guardPid_ = guard->pid;
  guardPipe_ = guard->pipe;
}

std::optional<std::vector<PulseAudioSystem::Output>> PulseAudioSystem::outputs() {
  Held held(loop_);
  if (!ready_) return std::nullopt;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  const auto sinks = listSinks(s);
  if (!sinks) return std::nullopt;
  std::vector<Output> found;
  for (const auto& sink : *sinks) {
    // A silenced output's mute is the one it gets back.
    const auto kept = silenced_.find(sink.name);
    found.push_back({sink.index, sink.name, kept != silenced_.end() ? kept->second : sink.muted,
                     isOurs(sink.name) ? sink.output : std::string()});
  }
  return found;
}

std::optional<std::string> PulseAudioSystem::serverDefaultOutput() {
  Held held(loop_);
  if (!ready_) return std::nullopt;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  return serverDefault(s);
}

// A silenced output stays quiet while the tap stands; the mute set is the
// one it gets back.
bool PulseAudioSystem::setOutputMuted(uint32_t index, bool muted) {
  {
    Held held(loop_);
    if (!ready_) return false;
    const auto name = sinkNames_.find(index);
    const auto kept = name == sinkNames_.end() ? silenced_.end() : silenced_.find(name->second);
    if (kept == silenced_.end()) {
      Sync s(loop_, context_);
      s.following(ready_, connection_, silence_);
      return setSinkMute(s, index, muted);
    }
    kept->second = muted;
  }
  writeRecord();
  return true;
}

namespace {

// A new null sink renders its first block at the longest latency it allows
// (two seconds) as soon as it is loaded, before anyone listens, and only
// the block after that one follows its recorder's short latency: the first
// sound of every tap, and the streams handed over from the tap that stands
// in a remake, would wait out that block. Asked after the recorder's stream
// (the server takes our requests in order), a suspend and resume starts
// the sink's clock again at the recorder's latency. Streams are moved onto
// it only after this, so no sound of theirs is cut.
void restartSinkClock(const Sync& s, const std::string& name) {
  if (!s.live()) return;
  finishAll(s, {pa_context_suspend_sink_by_name(s.context, name.c_str(), 1, nullptr, nullptr),
                pa_context_suspend_sink_by_name(s.context, name.c_str(), 0, nullptr, nullptr)});
}

// Whether restarting the clock of the output `name` lets a recorder that
// has just started on its monitor hear it at once, at no one's cost. A
// null sink of PulseAudio renders ahead in blocks as long as its players
// allow (180 ms behind a player with a 400 ms buffer) and, unlike a sound
// card's output, does not render again when a recorder asks for less, so
// its new recorder hears nothing until the block runs out. It plays to no
// one, so a restart is heard nowhere; but each restart costs every
// recording of its monitor that runs already about a millisecond of sound,
// so with another client's recording there the new recorder waits
// instead. None when the server did not say.
std::optional<bool> restartHelps(const Sync& s, const std::string& name) {
  if (!s.live()) return std::nullopt;
  struct Output {
    bool ahead = false;
    uint32_t monitor = PA_INVALID_INDEX;
  };
  std::optional<Output> output;
  auto* operation = pa_context_get_sink_info_by_name(
      s.context, name.c_str(),
      [](pa_context*, const pa_sink_info* info, int end, void* out) {
        if (end || !info) return;
        // PipeWire's pulse server names every output's driver "PipeWire".
        *static_cast<std::optional<Output>*>(out) =
            Output{info->driver && std::string_view(info->driver) == "module-null-sink.c", info->monitor_source};
      },
      &output);
  if (!finish(s, operation) || !output) return std::nullopt;
  if (!output->ahead) return false;
  struct Recordings {
    uint32_t monitor;
    uint32_t us;
    bool others = false;
  } recordings{output->monitor, pa_context_get_index(s.context)};
  operation = pa_context_get_source_output_info_list(
      s.context,
      [](pa_context*, const pa_source_output_info* info, int end, void* out) {
        auto* seen = static_cast<Recordings*>(out);
        if (!end && info && info->source == seen->monitor && info->client != seen->us) seen->others = true;
      },
      &recordings);
  if (!finish(s, operation)) return std::nullopt;
  return !recordings.others;
}

}  // namespace

// ---- Recorders ----------------------------------------------------------------

AudioSystem::Status PulseAudioSystem::createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat& format,
                                                     uint32_t unitFrames, tavrin::QueuePtr queue, IOProc proc,
                                                     RecorderID& id) {
  Held held(loop_);
  if (!queue || !proc || !specOf(format)) return PA_ERR_INVALID;
  if (sink && !sinks_.count(*sink)) return ready_ ? PA_ERR_NOENTITY : PA_ERR_CONNECTIONREFUSED;
  auto recorder = std::make_unique<Recorder>();
  recorder->sink = sink;
  recorder->format = format;
  recorder->unitBytes = size_t(std::max<uint32_t>(unitFrames, 1)) * format.bytesPerFrame();
  recorder->queue = std::move(queue);
  recorder->proc = std::make_shared<const IOProc>(std::move(proc));
  recorder->owner = this;
  id = nextRecorder_++;
  recorders_[id] = std::move(recorder);
  return 0;
}

AudioSystem::Status PulseAudioSystem::startRecorder(RecorderID id) {
  Held held(loop_);
  const auto found = recorders_.find(id);
  if (found == recorders_.end()) return PA_ERR_NOENTITY;
  auto& recorder = *found->second;
  recorder.started = true;
  if (!ready_) return recorder.sink ? PA_ERR_CONNECTIONREFUSED : 0;
  if (!recorder.stream) openLocked(recorder);
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  if (recorder.sink && !recorder.stream) return lastError(s);
  if (recorder.sink) {
    const auto own = sinks_.find(*recorder.sink);
    if (own != sinks_.end()) restartSinkClock(s, own->second);
  } else {
    quickenFreshLocked();
  }
  return 0;
}

// The default output's first sound, without a tap: a virtual output would
// hold it back for up to a block. The server is asked after our recorder's
// stream was made and tells of other programs' recordings; our own other
// recorders are counted here.
void PulseAudioSystem::quickenFreshLocked() {
  if (!ready_) return;
  Sync s(loop_, context_);
  s.following(ready_, connection_, silence_);
  std::vector<RecorderID> fresh;
  for (const auto& [id, recorder] : recorders_) {
    if (recorder->fresh) fresh.push_back(id);
  }
  for (const RecorderID id : fresh) {
    // The lock is let go while the server answers: look again each time.
    const auto found = recorders_.find(id);
    if (found == recorders_.end() || !found->second->fresh || !found->second->stream) continue;
    found->second->fresh = false;
    const std::string source = found->second->source;
    const bool alone = std::none_of(recorders_.begin(), recorders_.end(), [&](const auto& other) {
      return other.first != id && other.second->stream && other.second->source == source;
    });
    const std::string output = source.substr(0, source.size() - std::strlen(".monitor"));
    if (alone && restartHelps(s, output).value_or(false)) restartSinkClock(s, output);
  }
}

AudioSystem::Status PulseAudioSystem::destroyRecorder(RecorderID id) {
  Held held(loop_);
  const auto found = recorders_.find(id);
  if (found == recorders_.end()) return PA_ERR_NOENTITY;
  closeLocked(*found->second);
  recorders_.erase(found);
  return 0;
}

void PulseAudioSystem::openLocked(Recorder& recorder) {
  if (!ready_ || recorder.stream) return;
  std::string sinkName;
  if (recorder.sink) {
    const auto found = sinks_.find(*recorder.sink);
    if (found == sinks_.end()) return;
    sinkName = found->second;
  } else {
    sinkName = realOutput_;
  }
  if (sinkName.empty()) return;
  const auto spec = specOf(recorder.format);
  if (!spec) return;
  pa_stream* stream = pa_stream_new(context_, "Tavrin Veru", &*spec, nullptr);
  if (!stream) return;
  recorder.linked = false;
  pa_stream_set_read_callback(
      stream,
      [](pa_stream*, size_t, void* data) {
        auto* recorder = static_cast<Recorder*>(data);
        recorder->owner->readLocked(*recorder);
      },
      &recorder);
  pa_stream_set_state_callback(
      stream,
      [](pa_stream* stream, void* data) {
        auto* recorder = static_cast<Recorder*>(data);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) || recorder->stream != stream) return;
        // Its source went away: the recorder waits for the next output.
        recorder->owner->closeLocked(*recorder);
      },
      &recorder);
  const pa_buffer_attr attributes = recordingAttributes(*spec, recorder.unitBytes);
  recorder.source = sinkName + ".monitor";
  // Never moved by the server: a monitor that goes must not become a
  // microphone.
  const auto flags = pa_stream_flags_t(recordingLatencyFlag | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, recorder.source.c_str(), &attributes, flags) < 0) {
    pa_stream_unref(stream);
    return;
  }
  recorder.stream = stream;
  recorder.fresh = !recorder.sink;
}

void PulseAudioSystem::closeLocked(Recorder& recorder) {
  if (!recorder.stream) return;
  pa_stream* stream = recorder.stream;
  recorder.stream = nullptr;
  recorder.fresh = false;
  // A part unit of this stream must not lead the next one's sound.
  recorder.pending.clear();
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

void PulseAudioSystem::readLocked(Recorder& recorder) {
  if (!recorder.stream) return;
  recorder.linked = true;
  tavrin::Bytes& bytes = recorder.pending;
  for (;;) {
    const void* data = nullptr;
    size_t size = 0;
    if (pa_stream_peek(recorder.stream, &data, &size) < 0 || size == 0) break;
    // A hole in the recording is silence.
    if (data) {
      const auto* from = static_cast<const uint8_t*>(data);
      bytes.insert(bytes.end(), from, from + size);
    } else {
      bytes.insert(bytes.end(), size, 0);
    }
    pa_stream_drop(recorder.stream);
  }
  const size_t whole = bytes.size() / recorder.unitBytes * recorder.unitBytes;
  if (whole == 0) return;
  platform::IOCycle cycle;
  cycle.uptime = setup_.clock->uptime();
  if (whole == bytes.size()) {
    cycle.buffers.emplace_back(std::move(bytes));
    bytes.clear();
  } else {
    cycle.buffers.emplace_back(tavrin::Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(whole)));
    bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(whole));
  }
  recorder.queue->post([proc = recorder.proc, cycle = std::move(cycle)] { (*proc)(cycle); });
}

}  // namespace platform::linux
