#include "platform/linux/pactl_output_mute.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "platform/linux/pulse_audio_system.h"

namespace platform::linux {

std::optional<platform::ChildProcess::Result> PactlOutputMute::run(std::vector<std::string> arguments) {
  platform::ChildProcess::Command command;
  command.program = program_;
  command.arguments = std::move(arguments);
  command.timeout = timeout;
  auto result = children_->run(command);
  if (!result.succeeded()) return std::nullopt;
  return result;
}

std::optional<std::vector<PactlOutputMute::Sink>> PactlOutputMute::sinks() {
  const auto result = run({"--format=json", "list", "sinks"});
  if (!result) return std::nullopt;
  const auto list = nlohmann::json::parse(result->output, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  std::vector<Sink> found;
  for (const auto& entry : list) {
    if (!entry.is_object()) return std::nullopt;
    const auto index = entry.find("index");
    const auto name = entry.find("name");
    if (index == entry.end() || !index->is_number_unsigned() || name == entry.end() || !name->is_string()) {
      return std::nullopt;
    }
    const auto number = index->get<uint64_t>();
    if (number > std::numeric_limits<Device>::max()) return std::nullopt;
    Sink sink{static_cast<Device>(number), name->get<std::string>(), std::nullopt, {}};
    if (sink.name.empty()) return std::nullopt;
    if (const auto properties = entry.find("properties"); properties != entry.end() && properties->is_object()) {
      const auto output = properties->find(PulseAudioSystem::outputProperty);
      if (output != properties->end() && output->is_string() && PulseAudioSystem::ownerOf(sink.name)) {
        sink.standsFor = output->get<std::string>();
      }
    }
    if (const auto mute = entry.find("mute"); mute != entry.end() && mute->is_boolean()) sink.muted = mute->get<bool>();
    found.push_back(std::move(sink));
  }
  return found;
}

std::optional<PactlOutputMute::Sink> PactlOutputMute::sink(Device device) {
  const auto all = sinks();
  if (!all) return std::nullopt;
  for (const auto& sink : *all) {
    if (sink.number == device) return sink;
  }
  return std::nullopt;
}

std::optional<PactlOutputMute::Device> PactlOutputMute::defaultOutput() {
  const auto result = run({"get-default-sink"});
  if (!result) return std::nullopt;
  std::string name = result->output;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  // One name on one line, or the answer is not understood.
  if (name.empty() || name.find('\n') != std::string::npos) return std::nullopt;
  const auto all = sinks();
  if (!all) return std::nullopt;
  // While the tap runs the default is its sink: the output meant is the
  // one it stands in for, where the sound plays again once the tap goes.
  for (const auto& sink : *all) {
    if (sink.name == name && !sink.standsFor.empty()) name = sink.standsFor;
  }
  for (const auto& sink : *all) {
    if (sink.name == name) return sink.number;
  }
  return std::nullopt;
}

std::optional<std::string> PactlOutputMute::uid(Device device) {
  const auto found = sink(device);
  return found ? std::optional(found->name) : std::nullopt;
}

std::optional<PactlOutputMute::Device> PactlOutputMute::device(const std::string& uid) {
  const auto all = sinks();
  if (!all) return std::nullopt;
  for (const auto& sink : *all) {
    if (sink.name == uid) return sink.number;
  }
  return std::nullopt;
}

bool PactlOutputMute::hasMute(Device device) {
  const auto found = sink(device);
  return found && found->muted.has_value();
}

std::optional<bool> PactlOutputMute::muted(Device device) {
  const auto found = sink(device);
  return found ? found->muted : std::nullopt;
}

std::optional<bool> PactlOutputMute::muteSettable(Device device) {
  // The sound server keeps a mute of its own for every sink, so any sink
  // that reports one can be set.
  const auto found = sink(device);
  if (!found) return std::nullopt;
  return found->muted.has_value();
}

bool PactlOutputMute::setMuted(Device device, bool muted) {
  return run({"set-sink-mute", std::to_string(device), muted ? "1" : "0"}).has_value();
}

}  // namespace platform::linux
