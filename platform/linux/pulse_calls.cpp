#include "platform/linux/pulse_calls.h"

#include <pulse/error.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/linux/pulse_marks.h"

namespace platform::linux::pulse {

void assertOffLoop(pa_threaded_mainloop* loop, const char* file, int line) {
  if (!loop || !pa_threaded_mainloop_in_thread(loop)) return;
  std::fprintf(stderr, "%s:%d: waits for the sound server on the server loop's own thread\n", file, line);
  std::abort();
}

namespace {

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

void wakeLoop(pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
void answerSuccess(pa_context*, int success, void* out) { *static_cast<bool*>(out) = success != 0; }
void answerEach(pa_context*, int success, void* out) { *static_cast<char*>(out) = success != 0; }

}  // namespace

CallBounds::CallBounds(pa_threaded_mainloop* loop, pa_context* context, double seconds) : loop(loop), context(context) {
  TAVRIN_ASSERT_OFF_LOOP(loop);
  pa_gettimeofday(&deadline);
  pa_timeval_add(&deadline, pa_usec_t(seconds * PA_USEC_PER_SEC));
}

LoopLock::LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
  TAVRIN_ASSERT_OFF_LOOP(loop_);
  if (loop_) pa_threaded_mainloop_lock(loop_);
}

LoopLock::~LoopLock() {
  if (loop_) pa_threaded_mainloop_unlock(loop_);
}

bool finishAll(const CallBounds& s, const std::vector<pa_operation*>& operations) {
  TAVRIN_ASSERT_OFF_LOOP(s.loop);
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

bool finish(const CallBounds& s, pa_operation* operation) {
  if (!s.live()) {
    if (operation) {
      pa_operation_cancel(operation);
      pa_operation_unref(operation);
    }
    return false;
  }
  return finishAll(s, {operation});
}

AudioSystem::Status lastError(const CallBounds& s) {
  if (s.silent()) return PA_ERR_TIMEOUT;
  if (!s.live()) return PA_ERR_CONNECTIONREFUSED;
  const int error = pa_context_errno(s.context);
  return error != 0 ? error : PA_ERR_UNKNOWN;
}

std::optional<std::string> serverDefault(const CallBounds& s) {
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

std::optional<std::vector<SinkEntry>> listSinks(const CallBounds& s) {
  if (!s.live()) return std::nullopt;
  std::vector<SinkEntry> sinks;
  auto* operation = pa_context_get_sink_info_list(
      s.context,
      [](pa_context*, const pa_sink_info* info, int end, void* out) {
        if (end || !info) return;
        const char* output = pa_proplist_gets(info->proplist, outputProperty);
        const char* owner = pa_proplist_gets(info->proplist, ownerProperty);
        static_cast<std::vector<SinkEntry>*>(out)->push_back({info->index, info->name ? info->name : "",
                                                              info->owner_module, output ? output : "",
                                                              owner ? owner : "", info->sample_spec, info->mute != 0});
      },
      &sinks);
  if (!finish(s, operation)) return std::nullopt;
  return sinks;
}

std::optional<std::vector<InputEntry>> listInputs(const CallBounds& s) {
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

// Whether the server is PipeWire's pulse server; none when it did not say.
std::optional<bool> servedByPipeWire(const CallBounds& s) {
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

void pauseLoop(pa_threaded_mainloop* loop, double seconds) {
  TAVRIN_ASSERT_OFF_LOOP(loop);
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
void awaitLinked(const CallBounds& s, const std::function<std::optional<bool>()>& linked, double seconds) {
  if (linked().value_or(true) || !servedByPipeWire(s).value_or(false)) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (s.live() && !linked().value_or(true) && std::chrono::steady_clock::now() < deadline) {
    pauseLoop(s.loop, 0.005);
  }
}

bool awaitSinkGone(const CallBounds& s, const std::string& name, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const auto sinks = listSinks(s);
    if (!sinks) return false;
    if (!findSink(*sinks, name)) return true;
    if (!s.live() || std::chrono::steady_clock::now() >= deadline) return false;
    pauseLoop(s.loop, 0.005);
  }
}

std::vector<char> moveEach(const CallBounds& s, const std::vector<std::pair<uint32_t, uint32_t>>& moves) {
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

size_t moveInputs(const CallBounds& s, const std::vector<std::pair<uint32_t, uint32_t>>& moves) {
  const auto answers = moveEach(s, moves);
  return size_t(std::count(answers.begin(), answers.end(), 1));
}

bool setDefaultSink(const CallBounds& s, const std::string& name) {
  if (!s.live()) return false;
  bool ok = false;
  return finish(s, pa_context_set_default_sink(s.context, name.c_str(), answerSuccess, &ok)) && ok;
}

bool unloadModule(const CallBounds& s, uint32_t module) {
  if (!s.live()) return false;
  bool ok = false;
  return finish(s, pa_context_unload_module(s.context, module, answerSuccess, &ok)) && ok;
}

bool setSinkMute(const CallBounds& s, uint32_t sink, bool muted) {
  if (!s.live()) return false;
  bool ok = false;
  return finish(s, pa_context_set_sink_mute_by_index(s.context, sink, muted ? 1 : 0, answerSuccess, &ok)) && ok;
}

std::vector<char> muteSinks(const CallBounds& s, const std::vector<std::pair<uint32_t, bool>>& mutes) {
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

void useCookie(pa_context* context, const std::filesystem::path& cookie) {
  if (!cookie.empty()) pa_context_load_cookie_from_file(context, cookie.c_str());
}

std::optional<std::string> markOf(const CallBounds& s) {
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

std::optional<std::set<pid_t>> connectedHosts(const CallBounds& s) {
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

std::optional<uint32_t> loadNullSink(const CallBounds& s, const std::string& arguments) {
  if (!s.live()) return std::nullopt;
  uint32_t module = PA_INVALID_INDEX;
  auto* operation = pa_context_load_module(
      s.context, "module-null-sink", arguments.c_str(),
      [](pa_context*, uint32_t index, void* out) { *static_cast<uint32_t*>(out) = index; }, &module);
  if (!finish(s, operation) || module == PA_INVALID_INDEX) return std::nullopt;
  return module;
}

// A new null sink renders its first block at the longest latency it allows
// (two seconds) as soon as it is loaded, before anyone listens, and only
// the block after that one follows its recorder's short latency: the first
// sound of every tap, and the streams handed over from the tap that stands
// in a remake, would wait out that block. Asked after the recorder's stream
// (the server takes our requests in order), a suspend and resume starts
// the sink's clock again at the recorder's latency. Streams are moved onto
// it only after this, so no sound of theirs is cut.
void restartSinkClock(const CallBounds& s, const std::string& name) {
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
std::optional<bool> restartHelps(const CallBounds& s, const std::string& name) {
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

void ContextAsks::askMute(uint32_t sink, bool muted) {
  if (!context_) return;
  if (auto* set = pa_context_set_sink_mute_by_index(context_, sink, muted ? 1 : 0, nullptr, nullptr)) {
    pa_operation_unref(set);
  }
}

void ContextAsks::askMove(uint32_t input, uint32_t sink) {
  if (!context_) return;
  if (auto* moving = pa_context_move_sink_input_by_index(context_, input, sink, nullptr, nullptr)) {
    pa_operation_unref(moving);
  }
}

GuardConnection::GuardConnection(const std::string& server, const std::filesystem::path& cookie,
                                 double connectSeconds) {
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
    if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        pa_threaded_mainloop_start(loop_) >= 0) {
      running_ = true;
      const CallBounds s(loop_, context_, connectSeconds);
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

GuardConnection::~GuardConnection() {
  if (!loop_) return;
  if (running_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_free(loop_);
}

void GuardConnection::watchSinks() {
  if (!ready_) return;
  LoopLock held(loop_);
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* data) {
        auto* self = static_cast<GuardConnection*>(data);
        if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
          self->settling_.gone(index);
        } else if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW) {
          self->settling_.appeared(index, monotonicSeconds());
        } else {
          self->settling_.changed(index, monotonicSeconds());
        }
        self->sinkEvents_ = true;
        pa_threaded_mainloop_signal(self->loop_, 0);
      },
      this);
  if (auto* subscribing = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr)) {
    pa_operation_unref(subscribing);
  }
}

void GuardConnection::awaitSinkEvent(double seconds) {
  TAVRIN_ASSERT_OFF_LOOP(loop_);
  LoopLock held(loop_);
  timeval when;
  pa_gettimeofday(&when);
  pa_timeval_add(&when, pa_usec_t(seconds * PA_USEC_PER_SEC));
  Alarm alarm{loop_};
  pa_time_event* timer = alarm.set(when);
  while (!sinkEvents_ && !alarm.rang && timer && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    pa_threaded_mainloop_wait(loop_);
  }
  if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  sinkEvents_ = false;
}

}  // namespace platform::linux::pulse
