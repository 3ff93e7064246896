#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/output_mute.h"

namespace platform::linux {

// The sound server's outputs (sinks) through its command-line client
// "pactl", which speaks to PulseAudio and to PipeWire's pulse server alike.
// A sink's number is the device, its name the UID. The list is read as JSON,
// whose words do not change with the user's language; output that does not
// read as expected counts as unknown. Sinks are named by number on the
// command line, so no name can be taken for an option.
class PactlOutputMute final : public platform::OutputMute {
 public:
  explicit PactlOutputMute(std::shared_ptr<platform::ChildProcess> children, std::string program = "pactl")
      : children_(std::move(children)), program_(std::move(program)) {}

  std::optional<Device> defaultOutput() override;
  std::optional<std::string> uid(Device device) override;
  std::optional<Device> device(const std::string& uid) override;
  bool hasMute(Device device) override;
  std::optional<bool> muted(Device device) override;
  std::optional<bool> muteSettable(Device device) override;
  bool setMuted(Device device, bool muted) override;

  static constexpr double timeout = 4.0;

 private:
  struct Sink {
    Device number = 0;
    std::string name;
    std::optional<bool> muted;
    // For a sink the application's tap put in place of an output while
    // the device hears the sound: that output's name.
    std::string standsFor;
  };

  std::optional<platform::ChildProcess::Result> run(std::vector<std::string> arguments);
  // Every sink, or none when the list cannot be read.
  std::optional<std::vector<Sink>> sinks();
  std::optional<Sink> sink(Device device);

  std::shared_ptr<platform::ChildProcess> children_;
  std::string program_;
};

}  // namespace platform::linux
