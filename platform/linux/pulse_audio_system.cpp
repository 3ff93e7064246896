#include "platform/linux/pulse_audio_system.h"

#include <pulse/error.h>
#include <pulse/subscribe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "core/log.h"
#include "core/queue_check.h"
#include "platform/atomic_file.h"
#include "platform/linux/guard_process.h"
#include "platform/linux/pulse_calls.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_give_back.h"
#include "platform/linux/pulse_playback_redirect.h"
#include "platform/linux/pulse_recorders.h"

namespace platform::linux {

using tavrin::Log;

static_assert(PulseAudioSystem::callSeconds == pulse::callSeconds);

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

// ---- The connection ---------------------------------------------------------

std::shared_ptr<PulseAudioSystem> PulseAudioSystem::make(Setup setup) {
  if (!setup.clock) setup.clock = std::make_shared<tavrin::SystemClock>();
  auto system = std::shared_ptr<PulseAudioSystem>(new PulseAudioSystem(std::move(setup)));
  system->start();
  return system;
}

PulseAudioSystem::PulseAudioSystem(Setup setup)
    : setup_(std::move(setup)),
      ownMark_(pulse::ownerMark(getpid())),
      connection_(std::make_unique<pulse::Connection>(setup_.server, setup_.cookie, setup_.retrySeconds)),
      recorders_(std::make_unique<pulse::Recorders>(setup_.clock)),
      redirect_(std::make_unique<pulse::PlaybackRedirect>(ownMark_, std::to_string(getpid()))),
      record_(setup_.record, ownMark_) {}

void PulseAudioSystem::start() {
  connection_->start({
      .ready = [this](uint64_t epoch) { serverReadyLocked(epoch); },
      .lost = [this] { serverLostLocked(); },
      .changed = [this](unsigned facility, unsigned type, uint32_t index) { changedOnLoop(facility, type, index); },
      .answersAgain =
          [this](uint64_t epoch) {
            postToWorker([epoch](PulseAudioSystem& self) {
              self.settleOwed(epoch);
              // A tap that failed meanwhile is tried again.
              self.notifyWatchers();
            });
          },
  });
}

PulseAudioSystem::~PulseAudioSystem() {
  // What is still owed is the guard's to give back, however long the
  // server takes: it is not waited for then.
  bool owing = false;
  if (connection_->loop()) {
    pulse::LoopLock held(connection_->loop());
    owing = owed_.has_value() || redirect_->standing();
  }
  connection_->stop();
  recorders_->closeAll();
  connection_.reset();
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
  if (!connection_->loop()) return false;
  pulse::LoopLock held(connection_->loop());
  return connection_->ready();
}

bool PulseAudioSystem::silent() const {
  if (!connection_->loop()) return false;
  pulse::LoopLock held(connection_->loop());
  return connection_->silent();
}

pid_t PulseAudioSystem::guardPid() const {
  std::lock_guard lock(guardMutex_);
  return guardPid_;
}

void PulseAudioSystem::postToWorker(std::function<void(PulseAudioSystem&)> work) {
  if (!setup_.worker) return;
  setup_.worker->post([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void PulseAudioSystem::serverReadyLocked(uint64_t epoch) {
  postToWorker([epoch](PulseAudioSystem& self) { self.afterConnect(epoch); });
}

void PulseAudioSystem::serverLostLocked() {
  recorders_->closeAll();
  // What the tap muted is owed on the next server on this socket, which
  // may bring the outputs back muted by its saved state of our mute: kept
  // here as in the record (the streams went with the server).
  if (redirect_->standing()) {
    for (const auto& [module, name] : sinks_) {
      if (!redirect_->holds(module)) continue;
      auto now = redirect_->owedNow(name, owed_);
      now.moved.clear();
      if (!owed_) owed_ = pulse::Owed{};
      pulse::fold(*owed_, now);
      if (owed_->empty()) {
        owed_.reset();
      } else {
        owedUnanswered_ = true;
      }
    }
  }
  sinks_.clear();
  modules_.clear();
  redirect_->forget();
  // Not marked as a server that was away: this connection comes back up to
  // retrySeconds after the server, and what it finds then has had that
  // long to be restored (outputs that come later are announced).
  settling_.forget();
  // The next server on this socket may be another.
  mark_.clear();
  serverDefault_.clear();
}

void PulseAudioSystem::afterConnect(uint64_t epoch) {
  if (setup_.worker) TAVRIN_ASSERT_ON_QUEUE(setup_.worker);
  settleOwed(epoch);
  {
    pulse::LoopLock held(connection_->loop());
    if (!connection_->ready() || epoch != connection_->epoch()) return;
    const auto s = connection_->bounds();
    if (const auto sinks = pulse::listSinks(s)) {
      for (const auto& sink : *sinks) redirect_->sinkSeen(sink.index, sink.name);
    }
    const auto name = pulse::serverDefault(s);
    if (name) serverInfoLocked(*name);
    if (!s.live()) return;
    for (auto& [id, recorder] : recorders_->all()) {
      if (recorder->started && !recorder->stream) openLocked(*recorder);
    }
    recorders_->quickenFresh(s);
  }
  if (epoch > 1) notifyWatchers();
}

bool PulseAudioSystem::unheldLocked(const std::string& name, const std::string& owner) const {
  if (owner != ownMark_ || name == makingSink_) return false;
  return !ownSinkLocked(name);
}

bool PulseAudioSystem::ownSinkLocked(const std::string& name) const {
  return std::any_of(sinks_.begin(), sinks_.end(), [&](const auto& own) { return own.second == name; });
}

void PulseAudioSystem::settleOwed(uint64_t epoch) {
  if (setup_.worker) TAVRIN_ASSERT_ON_QUEUE(setup_.worker);
  pulse::OwedRecord::Hold writing(record_);
  // Read before the server's lock is taken: a slow disk holds up no sound.
  const auto found = record_.readAll();
  std::vector<pulse::RecordFound> given;
  std::string text;
  std::string mark;
  bool theirsSaid = false;
  bool oursSaid = false;
  {
    pulse::LoopLock held(connection_->loop());
    // A tap that stands holds what is owed, and writes the record; one
    // being made (its sink may have the name a tap of ours had before the
    // server went) takes it over in a moment.
    if (!connection_->ready() || epoch != connection_->epoch() || redirect_->standing() || !sinks_.empty()) return;
    // Each call below lets the server's lock go while it waits for the
    // answer: what is owed may change meanwhile.
    const auto owedBefore = owed_;
    const auto s = connection_->bounds();
    pulse::ServerLink link(s);
    if (mark_.empty()) mark_ = pulse::markOf(s).value_or("");
    const auto sinks = mark_.empty() ? std::nullopt : link.sinks();
    if (!sinks) return;
    mark = mark_;
    // Our own record (the server went, or did not answer, meanwhile) is
    // what we owe; those of runs that are gone are given back after ours.
    pulse::Owed ours = owed_.value_or(pulse::Owed{});
    std::vector<pulse::Owed> theirs;
    auto holds = [&](const std::string& name) { return pulse::findSink(*sinks, name) != nullptr; };
    for (const auto& standing : found) {
      if (!pulse::appliesHere(standing.leftover, mark_, holds)) continue;
      given.push_back(standing);
      if (pulse::recordOfThisProcess(standing.leftover)) {
        pulse::fold(ours, standing.leftover.owed);
      } else {
        theirs.push_back(standing.leftover.owed);
      }
    }
    // The sinks of runs that are gone go, with a record or without.
    if (theirs.empty()) theirs.emplace_back();
    std::optional<std::set<pid_t>> hosts;
    auto unheld = [this](const pulse::SinkEntry& sink) { return unheldLocked(sink.name, sink.owner); };
    auto unheldOrOrphaned = [&](const pulse::SinkEntry& sink) {
      return unheldLocked(sink.name, sink.owner) || pulse::orphaned(link, sink, hosts);
    };
    const double now = setup_.clock->uptime();
    const auto first = pulse::giveBackOn(link, ours, unheld, settling_, now);
    pulse::Owed left = first.left;
    bool waiting = first.waiting;
    owedGave_ = owedGave_ || first.gave;
    for (const auto& owed : theirs) {
      const auto second = pulse::giveBackOn(link, owed, unheldOrOrphaned, settling_, now);
      pulse::fold(left, second.left);
      waiting = waiting || second.waiting;
      owedGave_ = owedGave_ || second.gave;
      owedOfRunBefore_ = owedOfRunBefore_ || second.gave || !owed.empty();
    }
    // A tap made meanwhile took over what was owed (and now keeps the mute
    // the host asks of it), or the host set another mute for an output
    // owed: what this pass read is old, and written back it would undo
    // that (the speakers unmuted after the device went). What is owed
    // stays as it stands, and is looked at afresh; the tap writes its own
    // record.
    if (redirect_->standing() || !sinks_.empty() || owed_ != owedBefore) {
      retryOwedLocked(0);
      return;
    }
    owed_ = left.empty() ? std::nullopt : std::optional(left);
    if (owed_) {
      text = pulse::recordText(*owed_, mark_);
      // Looked at again once what was asked has settled, or the server
      // answers again; an output not there yet, when it comes.
      if (waiting || !s.live()) retryOwedLocked(pulse::Settling::settleSeconds);
    } else {
      // All of it reads as given back: said now, once.
      theirsSaid = owedOfRunBefore_ && owedGave_;
      oursSaid = owedUnanswered_ && owedGave_;
      owedOfRunBefore_ = owedUnanswered_ = owedGave_ = false;
    }
  }
  if (theirsSaid) Log::info("sound: gave back the sound a run before left muted");
  if (oursSaid) Log::info("sound: gave back the sound the server kept while it did not answer");
  if (!record_.none()) record_.store(text, mark, given);
}

void PulseAudioSystem::retryOwedLocked(double after) {
  if (!setup_.worker || !owed_ || owed_->empty() || redirect_->standing() || !sinks_.empty()) return;
  if (after <= 0) {
    if (owedPassPosted_) return;
    owedPassPosted_ = true;
    postToWorker([](PulseAudioSystem& self) { self.retryOwed(); });
    return;
  }
  if (owedTimerSet_) return;
  owedTimerSet_ = true;
  setup_.worker->postAfter(after, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    {
      pulse::LoopLock held(self->connection_->loop());
      self->owedTimerSet_ = false;
    }
    self->retryOwed();
  });
}

void PulseAudioSystem::retryOwed() {
  uint64_t epoch = 0;
  {
    pulse::LoopLock held(connection_->loop());
    owedPassPosted_ = false;
    if (!connection_->ready() || !owed_) return;
    epoch = connection_->epoch();
  }
  settleOwed(epoch);
}

void PulseAudioSystem::keepOwed() {
  if (record_.none()) return;
  pulse::OwedRecord::Write writing(record_);
  std::string text;
  std::string mark;
  {
    pulse::LoopLock held(connection_->loop());
    // A tap that stands writes its own record.
    if (redirect_->standing()) return;
    mark = mark_;
    if (owed_ && !owed_->empty() && !mark.empty()) text = pulse::recordText(*owed_, mark);
  }
  record_.store(text, mark, {});
}

std::string PulseAudioSystem::recordLocked() const {
  if (record_.none() || !redirect_->standing() || mark_.empty()) return {};
  for (const auto& [module, name] : sinks_) {
    if (redirect_->holds(module)) return pulse::recordText(redirect_->owedNow(name, owed_), mark_);
  }
  return {};
}

// The record as it stands when the write begins; one write at a time, so
// the last one written is never older than one before it.
void PulseAudioSystem::writeRecord() {
  if (record_.none()) return;
  pulse::OwedRecord::Write writing(record_);
  std::string text;
  std::string mark;
  {
    pulse::LoopLock held(connection_->loop());
    recordWritePosted_ = false;
    text = recordLocked();
    mark = mark_;
  }
  if (text.empty()) return;
  record_.store(text, mark, {});
}

// A stream followed onto the tap from the loop's thread: the record is
// written again on the worker, away from the server's lock, once for a
// burst of them.
void PulseAudioSystem::recordFollowedLocked() {
  if (record_.none() || !setup_.worker || recordWritePosted_) return;
  recordWritePosted_ = true;
  postToWorker([](PulseAudioSystem& self) { self.writeRecord(); });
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

// ---- The server's events ----------------------------------------------------

void PulseAudioSystem::serverInfoLocked(const std::string& defaultSink) {
  serverDefault_ = defaultSink;
  if (defaultSink.empty() || pulse::isOurs(defaultSink)) return;
  if (defaultSink == realOutput_) {
    openWaitingLocked();
    return;
  }
  const bool change = !realOutput_.empty();
  realOutput_ = defaultSink;
  // The recorders of the default output follow it, and hear it at once
  // where it renders ahead.
  for (auto& [id, recorder] : recorders_->all()) {
    if (recorder->sink || !recorder->started) continue;
    recorders_->close(*recorder);
    openLocked(*recorder);
  }
  quickenFreshSoonLocked();
  // Watchers are told off the loop's thread.
  if (change) postToWorker([](PulseAudioSystem& self) { self.notifyWatchers(); });
}

// The recorders of the default output whose stream failed because the
// output was not there (a server that has just started again may bring its
// outputs back after it answers, under the same names).
void PulseAudioSystem::openWaitingLocked() {
  for (auto& [id, recorder] : recorders_->all()) {
    if (!recorder->sink && recorder->started && !recorder->stream) openLocked(*recorder);
  }
  quickenFreshSoonLocked();
}

void PulseAudioSystem::openLocked(pulse::Recorder& recorder) {
  if (!connection_->ready() || recorder.stream) return;
  std::string name = realOutput_;
  if (recorder.sink) {
    const auto found = sinks_.find(*recorder.sink);
    if (found == sinks_.end()) return;
    name = found->second;
  }
  recorders_->open(recorder, connection_->context(), name);
}

void PulseAudioSystem::quickenFreshSoonLocked() {
  if (!recorders_->anyAwaitClockLook()) return;
  postToWorker([](PulseAudioSystem& self) {
    pulse::LoopLock held(self.connection_->loop());
    if (self.connection_->ready()) self.recorders_->quickenFresh(self.connection_->bounds());
  });
}

void PulseAudioSystem::changedOnLoop(unsigned facility, unsigned type, uint32_t index) {
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    auto* operation = pa_context_get_server_info(
        connection_->context(),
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
    sinkEventOnLoop(type, index);
    return;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
      redirect_->streamGone(index);
      return;
    }
    if (redirect_->standing()) streamEventOnLoop(index);
  }
}

// A stream that appears, or moves elsewhere, while the tap stands goes onto
// the tap at once, from the loop's own thread: asked as soon as the server
// tells of it, before the stream's first sound has been mixed anywhere (a
// program the server remembers on the speakers included).
void PulseAudioSystem::streamEventOnLoop(uint32_t index) {
  // The answer comes on the loop's thread while this context stands (its
  // end cancels the lookup), and the loop ends before this object does.
  auto* operation = pa_context_get_sink_input_info(
      connection_->context(), index,
      [](pa_context* context, const pa_sink_input_info* info, int end, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        if (end || !info || !self->connection_->ready()) return;
        const char* process = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        // PipeWire tells of a new stream before its session manager has
        // linked it anywhere; the sink it asked for is in its properties.
        const uint32_t meant =
            self->redirect_->meantSink(info->sink, pa_proplist_gets(info->proplist, "target.object"));
        pulse::ContextAsks asks(context);
        if (self->redirect_->streamSeen(asks, info->index, info->sink, meant, process ? process : "")) {
          self->recordFollowedLocked();
        }
      },
      this);
  if (operation) pa_operation_unref(operation);
}

// Keeps the names of the server's sinks, silences the outputs that play
// while the tap stands, and keeps the tap's level at 100 % and unmuted
// whoever changes it: the device hears what the programs play, not what a
// volume key on the desktop made of it.
void PulseAudioSystem::sinkEventOnLoop(unsigned type, uint32_t index) {
  if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
    redirect_->sinkGone(index);
    settling_.gone(index);
    // Our sink gone: what is owed is given back now.
    retryOwedLocked(0);
    return;
  }
  if (type == PA_SUBSCRIPTION_EVENT_NEW) {
    settling_.appeared(index, setup_.clock->uptime());
  } else {
    settling_.changed(index, setup_.clock->uptime());
  }
  // An output that comes or changes while something is owed: looked at
  // again (given back once it settles as owed).
  retryOwedLocked(0);
  auto* operation = pa_context_get_sink_info_by_index(
      connection_->context(), index,
      [](pa_context* context, const pa_sink_info* info, int end, void* data) {
        auto* self = static_cast<PulseAudioSystem*>(data);
        // Looks are answered in the order they were asked; each ends with
        // an end (or a failure).
        if (end || !info) {
          self->redirect_->lookAnswered();
          return;
        }
        if (!self->connection_->ready()) return;
        const std::string name = info->name ? info->name : "";
        self->redirect_->sinkSeen(info->index, name);
        if (name == self->realOutput_) self->openWaitingLocked();
        pulse::ContextAsks asks(context);
        if (!pulse::isOurs(name)) {
          if (self->redirect_->outputSeen(asks, info->index, name, info->mute != 0, self->owed_)) {
            self->settling_.done(name);
            self->recordFollowedLocked();
          }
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
        if (info->mute) asks.askMute(info->index, false);
      },
      this);
  if (!operation) return;
  redirect_->lookAsked();
  pa_operation_unref(operation);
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

}  // namespace platform::linux
