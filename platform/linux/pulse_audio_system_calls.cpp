// The blocking calls of the sound server's face: each with the loop's lock
// held while it talks to the server, and never on the loop's own thread.
#include <pulse/error.h>
#include <unistd.h>

#include "platform/linux/pulse_audio_system.h"
#include "platform/linux/pulse_calls.h"
#include "platform/linux/pulse_connection.h"
#include "platform/linux/pulse_give_back.h"
#include "platform/linux/pulse_playback_redirect.h"
#include "platform/linux/pulse_recorders.h"

namespace platform::linux {

namespace {

// A value that can stand in the module's arguments between double quotes
// inside single quotes: nothing that would end either, nor a backslash.
bool quotable(const std::string& value) {
  if (value.empty()) return false;
  for (const char c : value) {
    if (c == '\'' || c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

AudioSystem::Status PulseAudioSystem::defaultOutput(std::optional<std::string>& name) {
  pulse::LoopLock held(connection_->loop());
  if (!connection_->ready()) return PA_ERR_CONNECTIONREFUSED;
  const auto s = connection_->bounds();
  const auto current = pulse::serverDefault(s);
  if (!current) return pulse::lastError(s);
  serverInfoLocked(*current);
  name = realOutput_.empty() ? std::nullopt : std::optional(realOutput_);
  return 0;
}

// The tap and the one made while it stands take turns between this host's
// two names, which the server's saved settings keep for ever (see
// freeSinkName).
AudioSystem::Status PulseAudioSystem::createSink(const SinkDescription& description, const std::string& output,
                                                 SinkID& sink) {
  pulse::LoopLock held(connection_->loop());
  if (!connection_->ready()) return PA_ERR_CONNECTIONREFUSED;
  const auto spec = pulse::specOf(description.format);
  if (!spec) return PA_ERR_INVALID;
  const auto s = connection_->bounds();
  pulse::ServerLink link(s);
  const auto present = link.sinks();
  if (!present) return pulse::lastError(s);
  const auto folder =
      setup_.record.empty() ? std::filesystem::path("/proc") / std::to_string(getpid()) : setup_.record.parent_path();
  const auto name = pulse::freeSinkName(
      link, *present, folder, [this](const pulse::SinkEntry& sink) { return unheldLocked(sink.name, sink.owner); });
  if (name.empty()) return pulse::lastError(s);
  // A leftover of ours unloaded to free the name: PulseAudio answers the
  // unload before the sink is gone, and a sink made under a name still
  // taken is given another one, which the server would then keep for ever.
  if (pulse::findSink(*present, name) && !pulse::awaitSinkGone(s, name)) return PA_ERR_EXIST;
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
  if (!s.live()) return pulse::lastError(s);
  makingSink_ = name;
  const auto module = pulse::loadNullSink(s, arguments);
  makingSink_.clear();
  if (!module) return pulse::lastError(s);
  // Its own number, never given again: a server started again numbers its
  // modules from the start, and a sink of the last one must never stand
  // for a sink of this one.
  sink = ++sinksMade_;
  sinks_[sink] = name;
  modules_[sink] = *module;
  return 0;
}

AudioSystem::Status PulseAudioSystem::destroySink(SinkID sink) {
  pulse::LoopLock held(connection_->loop());
  const auto found = sinks_.find(sink);
  if (found == sinks_.end()) return PA_ERR_NOENTITY;
  sinks_.erase(found);
  const auto module = modules_.find(sink);
  if (module == modules_.end()) return PA_ERR_NOENTITY;
  const uint32_t index = module->second;
  modules_.erase(module);
  // What the give-back before asked is looked at once it settled.
  retryOwedLocked(pulse::Settling::settleSeconds);
  if (!connection_->ready()) return PA_ERR_CONNECTIONREFUSED;
  const auto s = connection_->bounds();
  return pulse::unloadModule(s, index) ? 0 : pulse::lastError(s);
}

AudioSystem::Status PulseAudioSystem::sinkFormat(SinkID sink, tavrin::AudioFormat& format) {
  pulse::LoopLock held(connection_->loop());
  if (!connection_->ready()) return PA_ERR_CONNECTIONREFUSED;
  const auto found = sinks_.find(sink);
  if (found == sinks_.end()) return PA_ERR_NOENTITY;
  const std::string name = found->second;
  const auto s = connection_->bounds();
  const auto sinks = pulse::listSinks(s);
  if (!sinks) return pulse::lastError(s);
  const pulse::SinkEntry* entry = pulse::findSink(*sinks, name);
  if (!entry) return PA_ERR_NOENTITY;
  format = pulse::formatOf(entry->spec);
  return 0;
}

// Moves every stream but this process's own (and another host's) onto the
// sink. While another sink of ours holds the redirect, it is handed over:
// the streams go from that sink straight onto this one, where they came
// from first is kept, and nothing plays on the speakers meanwhile. The
// record is written before anything moves, with the server's lock let go
// (a slow disk holds up no sound), and the guard is started the same way.
AudioSystem::Status PulseAudioSystem::redirectPlayback(SinkID sink) {
  auto ownSink = [this](const std::string& name) { return ownSinkLocked(name); };
  {
    pulse::LoopLock held(connection_->loop());
    if (!connection_->ready()) return PA_ERR_CONNECTIONREFUSED;
    const auto own = sinks_.find(sink);
    if (own == sinks_.end()) return PA_ERR_NOENTITY;
    const std::string target = own->second;
    const auto before = redirect_->before();
    const auto s = connection_->bounds();
    const auto current = pulse::serverDefault(s);
    if (!current) return pulse::lastError(s);
    serverInfoLocked(*current);
    // The record names the server: no record is written without it.
    if (mark_.empty()) mark_ = pulse::markOf(s).value_or("");
    if (mark_.empty()) return pulse::lastError(s);
    pulse::ServerLink link(s);
    const auto step = redirect_->take(link, sink, target, realOutput_, before, ownSink, owed_);
    if (step == pulse::PlaybackRedirect::Step::noSink) return PA_ERR_NOENTITY;
    if (step != pulse::PlaybackRedirect::Step::done) return pulse::lastError(s);
    // What a give-back of ours asked is the tap's again: its next give-back
    // starts afresh.
    settling_.doneAll();
  }
  // Written before anything is muted or moves: a process killed half-way
  // still has its sound given back.
  writeRecord();
  ensureGuard();
  pulse::LoopLock held(connection_->loop());
  if (!connection_->ready() || !redirect_->holds(sink)) return PA_ERR_CONNECTIONREFUSED;
  const auto s = connection_->bounds();
  pulse::ServerLink link(s);
  // The outputs go quiet before their streams move: nothing plays on them
  // while the streams are on the way, nor from a stream that starts there.
  redirect_->muteSilenced(link);
  pulse::awaitLinked(
      s, [&] { return recorders_->tapLinked(sink); }, tapLinkSeconds);
  if (!s.live() || !redirect_->holds(sink)) return PA_ERR_CONNECTIONREFUSED;
  if (redirect_->moveAll(link, ownSink) != pulse::PlaybackRedirect::Step::done) return pulse::lastError(s);
  return 0;
}

// Gives back what the redirect took, each step confirmed by the server:
// what it did not confirm stays owed, in the record, for when it answers
// again (or the guard, or the next run). Nothing here waits longer than
// one call's deadline: a server that lets one call run out is silent, and
// the rest fail at once.
//
// An output asked for its mute stays owed (in the record too) until it
// reads so once it has settled: the connection looks again a moment
// later, or the guard does when this process ends first.
AudioSystem::Status PulseAudioSystem::restorePlayback(SinkID sink) {
  bool owing = false;
  {
    pulse::LoopLock held(connection_->loop());
    if (!redirect_->holds(sink)) {
      // The tap of a connection that went, given up.
      if (!redirect_->standing()) redirect_->dropLost();
      return 0;
    }
    const auto own = sinks_.find(sink);
    auto left = redirect_->release(own != sinks_.end() ? own->second : std::string());
    owing = true;
    if (connection_->ready() && own != sinks_.end()) {
      const auto s = connection_->bounds();
      pulse::ServerLink link(s);
      if (const auto streams = pulse::giveBackStreams(link, left.sink, left.output, realOutput_, left.moved)) {
        left.moved = *streams;
      }
      // Once the streams are back where they play.
      const auto mutes = pulse::giveBackMutes(link, left.silenced, settling_, setup_.clock->uptime());
      left.silenced = mutes.left;
      owing = !left.moved.empty() || mutes.unanswered || !s.live();
    }
    if (!left.empty()) {
      if (!owed_) owed_ = pulse::Owed{};
      pulse::fold(*owed_, left);
    }
    if (owed_ && owed_->empty()) owed_.reset();
    if (owing && owed_) owedUnanswered_ = true;
    owing = owing && owed_;
    retryOwedLocked(pulse::Settling::settleSeconds);
  }
  // Only our own record goes: another host on this data folder may have
  // written its own since. A write of ours that was under way has
  // finished, and any later one finds no redirect and writes nothing.
  keepOwed();
  return owing ? PA_ERR_TIMEOUT : 0;
}

std::optional<std::vector<PulseAudioSystem::Output>> PulseAudioSystem::outputs() {
  pulse::LoopLock held(connection_->loop());
  if (!connection_->ready()) return std::nullopt;
  const auto sinks = pulse::listSinks(connection_->bounds());
  if (!sinks) return std::nullopt;
  std::vector<Output> found;
  for (const auto& sink : *sinks) {
    // A silenced output's mute is the one it gets back, and so is one a
    // give-back of ours still owes.
    std::optional<bool> owedMute;
    if (const auto owed = owed_ ? owed_->silenced.find(sink.name) : std::map<std::string, bool>::iterator();
        owed_ && owed != owed_->silenced.end()) {
      owedMute = owed->second;
    }
    found.push_back({sink.index, sink.name, redirect_->keptMute(sink.name).value_or(owedMute.value_or(sink.muted)),
                     pulse::isOurs(sink.name) ? sink.output : std::string()});
  }
  return found;
}

std::optional<std::string> PulseAudioSystem::serverDefaultOutput() {
  pulse::LoopLock held(connection_->loop());
  if (!connection_->ready()) return std::nullopt;
  return pulse::serverDefault(connection_->bounds());
}

bool PulseAudioSystem::setOutputMuted(uint32_t index, bool muted) {
  bool tapping = false;
  {
    pulse::LoopLock held(connection_->loop());
    if (!connection_->ready()) return false;
    tapping = redirect_->standing();
    if (!redirect_->keepMute(index, muted)) {
      const auto s = connection_->bounds();
      // An output a give-back of ours still owes gets this mute from now
      // on: what is given back is what the host set last.
      bool owedHere = false;
      if (owed_) {
        if (const auto sinks = pulse::listSinks(s)) {
          const auto* sink = pulse::findSink(*sinks, index);
          const auto owed = sink ? owed_->silenced.find(sink->name) : owed_->silenced.end();
          if (owed != owed_->silenced.end()) {
            owed->second = muted;
            owedHere = true;
          }
        }
      }
      const bool set = pulse::setSinkMute(s, index, muted);
      if (!owedHere) return set;
    }
  }
  if (tapping) {
    writeRecord();
  } else {
    keepOwed();
  }
  return true;
}

// ---- Recorders ----------------------------------------------------------------

AudioSystem::Status PulseAudioSystem::createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat& format,
                                                     uint32_t unitFrames, tavrin::QueuePtr queue, IOProc proc,
                                                     RecorderID& id) {
  pulse::LoopLock held(connection_->loop());
  if (!queue || !proc || !pulse::specOf(format)) return PA_ERR_INVALID;
  if (sink && !sinks_.count(*sink)) return connection_->ready() ? PA_ERR_NOENTITY : PA_ERR_CONNECTIONREFUSED;
  auto recorder = std::make_unique<pulse::Recorder>();
  recorder->sink = sink;
  recorder->format = format;
  recorder->unitBytes = size_t(std::max<uint32_t>(unitFrames, 1)) * format.bytesPerFrame();
  recorder->queue = std::move(queue);
  recorder->proc = std::make_shared<const IOProc>(std::move(proc));
  id = recorders_->add(std::move(recorder));
  return 0;
}

AudioSystem::Status PulseAudioSystem::startRecorder(RecorderID id) {
  pulse::LoopLock held(connection_->loop());
  auto* recorder = recorders_->find(id);
  if (!recorder) return PA_ERR_NOENTITY;
  recorder->started = true;
  if (!connection_->ready()) return recorder->sink ? PA_ERR_CONNECTIONREFUSED : 0;
  if (!recorder->stream) openLocked(*recorder);
  const auto s = connection_->bounds();
  if (recorder->sink && !recorder->stream) return pulse::lastError(s);
  if (recorder->sink) {
    const auto own = sinks_.find(*recorder->sink);
    if (own != sinks_.end()) pulse::restartSinkClock(s, own->second);
  } else {
    recorders_->quickenFresh(s);
  }
  return 0;
}

AudioSystem::Status PulseAudioSystem::destroyRecorder(RecorderID id) {
  pulse::LoopLock held(connection_->loop());
  return recorders_->remove(id) ? 0 : PA_ERR_NOENTITY;
}

}  // namespace platform::linux
