#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/audio_buffer.h"
#include "core/queue.h"

namespace platform {

// What a process tap does to the output it reads.
enum class TapMuting : uint8_t { unmuted = 0, muted = 1, mutedWhenTapped = 2 };

// A tap on the sound that processes play.
struct ProcessTapDescription {
  // Every process except these audio process objects (global), or only them.
  bool global = true;
  std::vector<uint32_t> processes;
  bool stereoMixdown = true;
  std::string uuid;
  std::string name;
  bool isPrivate = true;
  TapMuting muting = TapMuting::unmuted;

  bool operator==(const ProcessTapDescription&) const = default;
};

// A device made of other devices and taps.
struct AggregateDeviceDescription {
  struct Tap {
    std::string uid;
    bool driftCompensation = false;
    bool operator==(const Tap&) const = default;
  };
  std::string name;
  std::string uid;
  // The unique identifier of the device whose clock the aggregate follows.
  std::string clockDeviceUID;
  bool isPrivate = true;
  bool stacked = false;
  bool tapAutoStart = false;
  std::vector<std::string> subdeviceUIDs;
  std::vector<Tap> taps;

  bool operator==(const AggregateDeviceDescription&) const = default;
};

// One input-output cycle's input: the bytes of each buffer of the cycle's
// buffer list (nothing where a buffer has no data), and when it was taken.
struct IOCycle {
  std::vector<std::optional<tavrin::Bytes>> buffers;
  double uptime = 0;
};

// The operating system's audio objects as the system audio tap needs them:
// process taps, private aggregate devices, input-output callbacks and the
// default output device. Every call answers with the system's status code,
// 0 for success. An environment without process taps has no AudioSystem.
class AudioSystem {
 public:
  using Status = int32_t;
  using ObjectID = uint32_t;
  using ProcID = uint64_t;
  using IOProc = std::function<void(const IOCycle&)>;

  virtual ~AudioSystem() = default;

  // This process's audio process object, or nothing (also when it is 0).
  virtual std::optional<ObjectID> ownProcessObject() = 0;
  virtual Status createProcessTap(const ProcessTapDescription& description, ObjectID& tap) = 0;
  virtual Status destroyProcessTap(ObjectID tap) = 0;
  virtual Status defaultOutputDevice(ObjectID& device) = 0;
  // `uid` stays empty when the call succeeds without giving a string.
  virtual Status deviceUID(ObjectID device, std::optional<std::string>& uid) = 0;
  virtual Status createAggregateDevice(const AggregateDeviceDescription& description, ObjectID& device) = 0;
  virtual Status destroyAggregateDevice(ObjectID device) = 0;
  // The PCM format of the tap's stream, as the system describes it (it may
  // describe something no PCM buffer can hold).
  virtual Status tapFormat(ObjectID tap, tavrin::AudioFormat& format) = 0;
  // `proc` runs on `queue` for every cycle once the device is started.
  virtual Status createIOProc(ObjectID device, tavrin::QueuePtr queue, IOProc proc, ProcID& id) = 0;
  virtual Status destroyIOProc(ObjectID device, ProcID id) = 0;
  virtual Status startDevice(ObjectID device, ProcID id) = 0;
  virtual Status stopDevice(ObjectID device, ProcID id) = 0;
  // Calls `onChange` on `queue` whenever the default output device changes;
  // the listener stays for the life of the process.
  virtual void watchAudioOutput(tavrin::QueuePtr queue, std::function<void()> onChange) = 0;
};

}  // namespace platform
