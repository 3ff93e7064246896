#include "platform/fake/audio_system.h"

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

std::optional<ProcessTapDescription> AudioSystem::lastTap() const {
  std::lock_guard lock(mutex_);
  return lastTap_;
}

std::optional<AggregateDeviceDescription> AudioSystem::lastDevice() const {
  std::lock_guard lock(mutex_);
  return lastDevice_;
}

size_t AudioSystem::liveTaps() const {
  std::lock_guard lock(mutex_);
  return taps_.size();
}

size_t AudioSystem::liveDevices() const {
  std::lock_guard lock(mutex_);
  return devices_.size();
}

size_t AudioSystem::liveProcs() const {
  std::lock_guard lock(mutex_);
  return procs_.size();
}

bool AudioSystem::outputSilenced() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, muting] : taps_) {
    if (muting != TapMuting::unmuted) return true;
  }
  return false;
}

size_t AudioSystem::playCycle(const IOCycle& cycle) {
  std::vector<std::pair<tavrin::QueuePtr, IOProc>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, proc] : procs_) {
      if (proc.running) targets.emplace_back(proc.queue, proc.proc);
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

std::optional<AudioSystem::ObjectID> AudioSystem::ownProcessObject() {
  std::lock_guard lock(mutex_);
  if (enter("ownProcessObject") != 0 || script_.ownProcess == 0u) return std::nullopt;
  return script_.ownProcess;
}

AudioSystem::Status AudioSystem::createProcessTap(const ProcessTapDescription& description, ObjectID& tap) {
  std::lock_guard lock(mutex_);
  lastTap_ = description;
  if (const Status status = enter("createProcessTap")) return status;
  tap = nextTap_++;
  taps_[tap] = description.muting;
  return 0;
}

AudioSystem::Status AudioSystem::destroyProcessTap(ObjectID tap) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("destroyProcessTap", tap)) return status;
  return taps_.erase(tap) ? 0 : badObject;
}

AudioSystem::Status AudioSystem::defaultOutputDevice(ObjectID& device) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("defaultOutputDevice")) return status;
  device = script_.outputDevice;
  return 0;
}

AudioSystem::Status AudioSystem::deviceUID(ObjectID device, std::optional<std::string>& uid) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("deviceUID", device)) return status;
  if (device != script_.outputDevice) return badObject;
  uid = script_.outputUID;
  return 0;
}

AudioSystem::Status AudioSystem::createAggregateDevice(const AggregateDeviceDescription& description,
                                                       ObjectID& device) {
  std::lock_guard lock(mutex_);
  lastDevice_ = description;
  if (const Status status = enter("createAggregateDevice")) return status;
  device = nextDevice_++;
  devices_.insert(device);
  return 0;
}

AudioSystem::Status AudioSystem::destroyAggregateDevice(ObjectID device) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("destroyAggregateDevice", device)) return status;
  std::erase_if(procs_, [&](const auto& entry) { return entry.second.device == device; });
  return devices_.erase(device) ? 0 : badObject;
}

AudioSystem::Status AudioSystem::tapFormat(ObjectID tap, tavrin::AudioFormat& format) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("tapFormat", tap)) return status;
  if (!taps_.count(tap)) return badObject;
  format = script_.tapFormat;
  return 0;
}

AudioSystem::Status AudioSystem::createIOProc(ObjectID device, tavrin::QueuePtr queue, IOProc proc, ProcID& id) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("createIOProc", device)) return status;
  if (!devices_.count(device) || !queue || !proc) return badObject;
  id = nextProc_++;
  procs_[id] = Proc{device, std::move(queue), std::move(proc)};
  return 0;
}

AudioSystem::Status AudioSystem::destroyIOProc(ObjectID device, ProcID id) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("destroyIOProc", device)) return status;
  const auto proc = procs_.find(id);
  if (proc == procs_.end() || proc->second.device != device) return badObject;
  procs_.erase(proc);
  return 0;
}

AudioSystem::Status AudioSystem::startDevice(ObjectID device, ProcID id) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("startDevice", device)) return status;
  const auto proc = procs_.find(id);
  if (proc == procs_.end() || proc->second.device != device) return badObject;
  proc->second.running = true;
  return 0;
}

AudioSystem::Status AudioSystem::stopDevice(ObjectID device, ProcID id) {
  std::lock_guard lock(mutex_);
  if (const Status status = enter("stopDevice", device)) return status;
  const auto proc = procs_.find(id);
  if (proc == procs_.end() || proc->second.device != device) return badObject;
  proc->second.running = false;
  return 0;
}

void AudioSystem::watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) {
  std::lock_guard lock(mutex_);
  enter("watchAudioOutput");
  if (queue && onChange) watchers_.emplace_back(std::move(queue), std::move(onChange));
}

}  // namespace platform::fake
