#pragma once

#include <map>
#include <mutex>
#include <set>

#include "platform/audio_system.h"

namespace platform::fake {

// An in-memory audio system. It records every call (by the method's name,
// with the object it was about), can be told to fail any named call with a
// status, and lets a test play cycles into running devices and change the
// default output.
class AudioSystem final : public platform::AudioSystem {
 public:
  struct Script {
    std::optional<ObjectID> ownProcess = 77;
    ObjectID outputDevice = 42;
    std::optional<std::string> outputUID = std::string("fake-speakers");
    tavrin::AudioFormat tapFormat{48000, 2, tavrin::SampleFormat::float32, true};
    // Method name to the status it answers instead of succeeding.
    std::map<std::string, Status> failures;
  };

  void script(Script script);
  void failAt(const std::string& method, Status status);

  // Every call so far, e.g. "createProcessTap" or "destroyProcessTap 100".
  std::vector<std::string> calls() const;
  std::optional<ProcessTapDescription> lastTap() const;
  std::optional<AggregateDeviceDescription> lastDevice() const;
  size_t liveTaps() const;
  size_t liveDevices() const;
  size_t liveProcs() const;
  // True while a tap that mutes what it taps exists: the speakers are quiet.
  bool outputSilenced() const;

  // Posts `cycle` to the queue of every started callback; returns how many.
  size_t playCycle(const IOCycle& cycle);
  // Tells every output watcher, on its queue.
  void changeDefaultOutput();

  std::optional<ObjectID> ownProcessObject() override;
  Status createProcessTap(const ProcessTapDescription& description, ObjectID& tap) override;
  Status destroyProcessTap(ObjectID tap) override;
  Status defaultOutputDevice(ObjectID& device) override;
  Status deviceUID(ObjectID device, std::optional<std::string>& uid) override;
  Status createAggregateDevice(const AggregateDeviceDescription& description, ObjectID& device) override;
  Status destroyAggregateDevice(ObjectID device) override;
  Status tapFormat(ObjectID tap, tavrin::AudioFormat& format) override;
  Status createIOProc(ObjectID device, tavrin::QueuePtr queue, IOProc proc, ProcID& id) override;
  Status destroyIOProc(ObjectID device, ProcID id) override;
  Status startDevice(ObjectID device, ProcID id) override;
  Status stopDevice(ObjectID device, ProcID id) override;
  void watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) override;

  // Status of a call on an object that does not exist.
  static constexpr Status badObject = 560947818;  // '!obj'

 private:
  struct Proc {
    ObjectID device;
    tavrin::QueuePtr queue;
    IOProc proc;
    bool running = false;
  };
  // Records the call; the scripted failure for it, or 0.
  Status enter(const std::string& method, std::optional<uint64_t> object = std::nullopt);

  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
  std::optional<ProcessTapDescription> lastTap_;
  std::optional<AggregateDeviceDescription> lastDevice_;
  std::map<ObjectID, TapMuting> taps_;
  std::set<ObjectID> devices_;
  std::map<ProcID, Proc> procs_;
  std::vector<std::pair<tavrin::QueuePtr, std::function<void()>>> watchers_;
  ObjectID nextTap_ = 100;
  ObjectID nextDevice_ = 200;
  ProcID nextProc_ = 1;
};

}  // namespace platform::fake
