#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The mute of this machine's sound outputs: which output is the default, the
// stable name (UID) that finds it again after a restart, and its mute. A
// device number is only good until the outputs change; the UID outlives
// it. Every call asks the sound server and blocks its caller for at most
// a short deadline. Any thread.
class OutputMute {
 public:
  using Device = uint32_t;

  virtual ~OutputMute() = default;

  // The default output, or none when it cannot be read.
  virtual std::optional<Device> defaultOutput() = 0;
  // The output's UID, or none when it is gone or cannot be read.
  virtual std::optional<std::string> uid(Device device) = 0;
  // The output that now bears `uid`, or none.
  virtual std::optional<Device> device(const std::string& uid) = 0;
  // Whether the outputs can be read now: false while the sound server
  // cannot be reached (not started yet, or its connection not yet made),
  // when none above tells an output that is gone.
  virtual bool readable() = 0;
  // Whether the output has a mute control at all.
  virtual bool hasMute(Device device) = 0;
  // Whether it is muted; none when it has no mute or reading it failed.
  virtual std::optional<bool> muted(Device device) = 0;
  // Whether its mute can be changed; none when that cannot be told.
  virtual std::optional<bool> muteSettable(Device device) = 0;
  // Sets its mute; false when that failed.
  virtual bool setMuted(Device device, bool muted) = 0;
};

}  // namespace platform
