#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "platform/fake/web_socket_dialer.h"

namespace tavrin::test {

// What a scripted socket was sent, read back as the device-side tests check
// it: every text as JSON, the name of each message, or the bodies of one kind.
inline std::vector<nlohmann::json> sentJson(const platform::fake::ScriptedWebSocket& on) {
  std::vector<nlohmann::json> out;
  for (const auto& text : on.sentTexts()) out.push_back(nlohmann::json::parse(text));
  return out;
}

inline std::vector<std::string> sentNames(const platform::fake::ScriptedWebSocket& on) {
  std::vector<std::string> names;
  for (const auto& json : sentJson(on)) names.push_back(json.begin().key());
  return names;
}

inline std::vector<nlohmann::json> sentCases(const platform::fake::ScriptedWebSocket& on, const std::string& name) {
  std::vector<nlohmann::json> out;
  for (const auto& json : sentJson(on))
    if (json.contains(name)) out.push_back(json[name]);
  return out;
}

}  // namespace tavrin::test
