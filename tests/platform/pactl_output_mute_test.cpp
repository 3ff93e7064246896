#include "platform/linux/pactl_output_mute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/child_process.h"

namespace platform::linux {
namespace pactl_output_mute_test {

using Words = std::vector<std::string>;
using Result = platform::ChildProcess::Result;

const char* twoSinks = R"([
  {"index": 7, "state": "RUNNING", "name": "alsa_output.pci.analog-stereo", "mute": false, "volume": {}},
  {"index": 12, "name": "bluez_output.headphones", "mute": true, "properties": {"device.description": "Kopfhörer"}}
])";

// A sound server as pactl shows it: what each command line answers.
struct ScriptedPactl {
  std::shared_ptr<platform::fake::ChildProcess> children = std::make_shared<platform::fake::ChildProcess>();
  std::string defaultSink = "alsa_output.pci.analog-stereo\n";
  std::string sinks = twoSinks;
  bool installed = true;

  ScriptedPactl() {
    children->setScript([this](const platform::ChildProcess::Command& command) {
      Result result;
      if (!installed) return result;
      result.end = Result::End::exited;
      result.exitCode = 0;
      const auto& a = command.arguments;
      if (a == Words{"get-default-sink"}) {
        result.output = defaultSink;
      } else if (a == Words{"--format=json", "list", "sinks"}) {
        result.output = sinks;
      } else if (a.size() == 3 && a[0] == "set-sink-mute") {
        result.exitCode = a[1] == "7" || a[1] == "12" ? 0 : 1;
      } else {
        result.exitCode = 1;
      }
      return result;
    });
  }
  Words lines() const {
    Words lines;
    for (const auto& command : children->commands()) {
      std::string line = command.program;
      for (const auto& argument : command.arguments) line += " " + argument;
      lines.push_back(line);
    }
    return lines;
  }
};

TEST(PactlOutputMute, ReadsTheSinksByNumberAndName) {
  ScriptedPactl pactl;
  PactlOutputMute outputs(pactl.children);
  EXPECT_EQ(outputs.defaultOutput(), 7u);
  EXPECT_EQ(outputs.uid(12), "bluez_output.headphones");
  EXPECT_EQ(outputs.device("bluez_output.headphones"), 12u);
  EXPECT_EQ(outputs.device("gone"), std::nullopt);
  EXPECT_EQ(outputs.uid(99), std::nullopt);
  EXPECT_EQ(outputs.muted(7), false);
  EXPECT_EQ(outputs.muted(12), true);
  EXPECT_TRUE(outputs.hasMute(12));
  EXPECT_EQ(outputs.muteSettable(12), true);
  EXPECT_EQ(outputs.muteSettable(99), std::nullopt);
  EXPECT_TRUE(outputs.setMuted(12, false));
  EXPECT_FALSE(outputs.setMuted(99, true));
  EXPECT_EQ(pactl.lines().at(0), "pactl get-default-sink");
  EXPECT_EQ(pactl.lines().at(1), "pactl --format=json list sinks");
  EXPECT_EQ(pactl.lines().back(), "pactl set-sink-mute 99 1");
}

TEST(PactlOutputMute, WhileTheTapRunsTheDefaultIsTheOutputItsSinkStandsFor) {
  ScriptedPactl pactl;
  pactl.defaultSink = "tavrin_veru.4242\n";
  const std::string tap = R"({"index": 30, "name": "tavrin_veru.4242", "mute": false,
      "properties": {"tavrin.output": "bluez_output.headphones"}})";
  // Only a sink named as ours is believed; another program's property is not.
  const std::string stranger = R"({"index": 31, "name": "other", "mute": false,
      "properties": {"tavrin.output": "alsa_output.pci.analog-stereo"}})";
  pactl.sinks = std::string(twoSinks).insert(1, tap + "," + stranger + ",");
  PactlOutputMute outputs(pactl.children);
  EXPECT_EQ(outputs.defaultOutput(), 12u);
  pactl.defaultSink = "other\n";
  EXPECT_EQ(outputs.defaultOutput(), 31u);
}

TEST(PactlOutputMute, WhatDoesNotReadAsExpectedIsUnknown) {
  const std::pair<const char*, std::string> badLists[] = {
      {"not JSON", "Sink #7\n\tMute: no\n"},
      {"cut short", R"([{"index": 7, "name": "a", "mute": fal)"},
      {"not a list", R"({"index": 7, "name": "alsa_output.pci.analog-stereo", "mute": false})"},
      {"index as text", R"([{"index": "7", "name": "alsa_output.pci.analog-stereo", "mute": false}])"},
      {"negative index", R"([{"index": -7, "name": "alsa_output.pci.analog-stereo", "mute": false}])"},
      {"index too large", R"([{"index": 4294967303, "name": "alsa_output.pci.analog-stereo", "mute": false}])"},
      {"no name", R"([{"index": 7, "mute": false}])"},
      {"empty", ""},
  };
  for (const auto& [name, list] : badLists) {
    SCOPED_TRACE(name);
    ScriptedPactl pactl;
    pactl.sinks = list;
    PactlOutputMute outputs(pactl.children);
    EXPECT_EQ(outputs.defaultOutput(), std::nullopt);
    EXPECT_EQ(outputs.muted(7), std::nullopt);
    EXPECT_EQ(outputs.device("alsa_output.pci.analog-stereo"), std::nullopt);
    EXPECT_FALSE(outputs.hasMute(7));
  }
  // A mute that is no Boolean is no mute control.
  ScriptedPactl pactl;
  pactl.sinks = R"([{"index": 7, "name": "a", "mute": "no"}])";
  PactlOutputMute outputs(pactl.children);
  EXPECT_FALSE(outputs.hasMute(7));
  EXPECT_EQ(outputs.muted(7), std::nullopt);
  EXPECT_EQ(outputs.muteSettable(7), false);
  // No default sink, or a default that is no sink.
  for (const char* answer : {"", "\n", "one\ntwo\n", "gone\n"}) {
    pactl.defaultSink = answer;
    EXPECT_EQ(outputs.defaultOutput(), std::nullopt) << answer;
  }
  pactl.installed = false;
  EXPECT_EQ(outputs.device("a"), std::nullopt);
  EXPECT_FALSE(outputs.setMuted(7, true));
}

}  // namespace pactl_output_mute_test
}  // namespace platform::linux
