#include "platform/paths.h"

#include <cstdlib>

extern char** environ;

namespace platform {

Paths Paths::under(const std::filesystem::path& root) {
  return Paths{root / "data", root / "config"};
}

Paths Paths::from(const std::map<std::string, std::string>& environment) {
  auto get = [&](const char* key) -> std::string {
    auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
  };
  if (auto home = get("TAVRIN_HOME"); !home.empty()) return under(home);
  std::filesystem::path userHome = get("HOME");
  if (userHome.empty()) userHome = "/tmp";
  Paths paths;
  const auto data = get("XDG_DATA_HOME");
  const auto config = get("XDG_CONFIG_HOME");
  // Relative XDG paths are invalid by that convention and are ignored.
  paths.dataHome = !data.empty() && data[0] == '/' ? std::filesystem::path(data) : userHome / ".local" / "share";
  paths.configHome = !config.empty() && config[0] == '/' ? std::filesystem::path(config) : userHome / ".config";
  return paths;
}

Paths Paths::fromProcess() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string line(*entry);
    if (auto equals = line.find('='); equals != std::string::npos)
      environment[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return from(environment);
}

}  // namespace platform
