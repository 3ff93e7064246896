#include "platform/fake/audio_system.h"

#include <utility>

namespace platform::fake {

void AudioSystem::script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void AudioSystem::failAt(const std::string& method, Status status) {
  std::lock_guard lock(mutex_);
  script_.failures[method] = status;
}

std::vector<std::string> AudioSystem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<SinkDescription> AudioSystem::lastSink() const {
  std::lock_guard lock(mutex_);
  return lastSink_;
}

std::string AudioSystem::lastSinkOutput() const {
  std::lock_guard lock(mutex_);
  return lastSinkOutput_;
}

size_t AudioSystem::liveSinks() const {
  std::lock_guard lock(mutex_);
  return sinks_.size();
}

size_t AudioSystem::liveRecorders() const {
  std::lock_guard lock(mutex_);
  return recorders_.size();
}

bool AudioSystem::outputSilenced() const {
  std::lock_guard lock(mutex_);
  return redirectedTo_.has_value();
}

size_t AudioSystem::playCycle(const IOCycle& cycle) {
  std::vector<std::pair<tavrin::QueuePtr, IOProc>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, recorder] : recorders_) {
      if (recorder.running) targets.emplace_back(recorder.queue, recorder.proc);
    }
  }
  for (auto& [queue, proc] : targets) queue->post([proc, cycle] { proc(cycle); });
  return targets.size();
}

void AudioSystem::changeDefaultOutput() {
  std::vector<std::pair<tavrin::QueuePtr, std::function<void()>>> watchers;
  {
    std::lock_guard lock(mutex_);
    watchers = watchers_;
  }
  for (auto& [queue, onChange] : watchers) queue->post(onChange);
}

AudioSystem::Status AudioSystem::enter(const std::string& method, std::optional<uint64_t> object) {
  calls_.push_back(object ? method + " " + std::to_string(*object) : method);
  const auto failure = script_.failures.find(method);
  return failure == script_.failures.end() ? 0 : failure->second;
}

AudioSystem::Status AudioSystem::defaultOutput(std::optional<std::string>& name) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("defaultOutput")) return status;
  name = script_.output;
  return 0;
}

AudioSystem::Status AudioSystem::createSink(const SinkDescription& description, const std::string& output,
                                            SinkID& sink) {
  std::lock_guard lock(mutex_);
  lastSink_ = description;
  lastSinkOutput_ = output;
  if (const Status status = enter("createSink")) return status;
  sink = nextSink_++;
  sinks_.insert(sink);
  return 0;
}

AudioSystem::Status AudioSystem::destroySink(SinkID sink) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("destroySink", sink)) return status;
  // The server gives the streams of a removed sink to the default output.
  if (redirectedTo_ == sink) redirectedTo_.reset();
  return sinks_.erase(sink) ? 0 : badObject;
}

AudioSystem::Status AudioSystem::sinkFormat(SinkID sink, tavrin::AudioFormat& format) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("sinkFormat", sink)) return status;
  if (!sinks_.count(sink)) return badObject;
  format = script_.sinkFormat;
  return 0;
}

void AudioSystem::beforeNextRedirect(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  beforeRedirect_ = std::move(hook);
}

AudioSystem::Status AudioSystem::redirectPlayback(SinkID sink) {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = std::exchange(beforeRedirect_, nullptr);
  }
  if (hook) hook();
  std::lock_guard lock(mutex_);
  if (const Status status = enter("redirectPlayback", sink)) return status;
  if (!sinks_.count(sink)) return badObject;
  redirectedTo_ = sink;
  return 0;
}

AudioSystem::Status AudioSystem::restorePlayback(SinkID sink) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("restorePlayback", sink)) return status;
  if (redirectedTo_ == sink) redirectedTo_.reset();
  return 0;
}

AudioSystem::Status AudioSystem::createRecorder(std::optional<SinkID> sink, const tavrin::AudioFormat&, uint32_t,
                                                tavrin::QueuePtr queue, IOProc proc, RecorderID& recorder) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("createRecorder", sink)) return status;
  if ((sink && !sinks_.count(*sink)) || !queue || !proc) return badObject;
  recorder = nextRecorder_++;
  recorders_[recorder] = Recorder{std::move(queue), std::move(proc)};
  return 0;
}

AudioSystem::Status AudioSystem::startRecorder(RecorderID recorder) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("startRecorder", recorder)) return status;
  const auto found = recorders_.find(recorder);
  if (found == recorders_.end()) return badObject;
  found->second.running = true;
  return 0;
}

AudioSystem::Status AudioSystem::destroyRecorder(RecorderID recorder) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("destroyRecorder", recorder)) return status;
  return recorders_.erase(recorder) ? 0 : badObject;
}

void AudioSystem::watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  enter("watchAudioOutput");
  if (queue && onChange) watchers_.emplace_back(std::move(queue), std::move(onChange));
}

}  // namespace platform::fake
