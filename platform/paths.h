#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

// The places where the system keeps its files. TAVRIN_HOME moves all of them
// below one folder, so tests and a second instance never touch a user's files.
struct Paths {
  static constexpr const char* bundleIdentifier = "jp.fenwit.corvane.host";
  static constexpr const char* appSupportName = "Tavrin Veru";

  std::filesystem::path dataHome;    // $XDG_DATA_HOME
  std::filesystem::path configHome;  // $XDG_CONFIG_HOME

  // The application-support folder "Tavrin Veru".
  std::filesystem::path appSupport() const { return dataHome / appSupportName; }
  // The folder of the defaults and the keychain file.
  std::filesystem::path configFolder() const { return configHome / bundleIdentifier; }
  std::filesystem::path defaultsFile() const { return configFolder() / "defaults.json"; }
  std::filesystem::path keychainFile() const { return configFolder() / "keychain.json"; }
  std::filesystem::path groupContainer(const std::string& groupIdentifier) const { return dataHome / groupIdentifier; }

  // Reads TAVRIN_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and HOME from `environment`.
  static Paths from(const std::map<std::string, std::string>& environment);
  // The same from the process environment.
  static Paths fromProcess();
  // Everything below one root (what TAVRIN_HOME does).
  static Paths under(const std::filesystem::path& root);
};

}  // namespace platform
