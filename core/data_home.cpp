#include "core/data_home.h"

extern char** environ;

namespace tavrin {

namespace {

std::string variable(const EnvironmentVariables& environment, const char* name) {
  const auto found = environment.find(name);
  return found == environment.end() ? std::string() : found->second;
}

}  // namespace

EnvironmentVariables processEnvironment() {
  EnvironmentVariables environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string line(*entry);
    if (auto equals = line.find('='); equals != std::string::npos)
      environment[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return environment;
}

std::filesystem::path homeFolder(const EnvironmentVariables& environment) {
  const auto home = variable(environment, "HOME");
  return home.empty() ? std::filesystem::path("/tmp") : std::filesystem::path(home);
}

std::filesystem::path dataHome(const EnvironmentVariables& environment) {
  if (const auto root = variable(environment, "TAVRIN_HOME"); !root.empty()) return dataHomeBelow(root);
  const auto data = variable(environment, "XDG_DATA_HOME");
  if (!data.empty() && data[0] == '/') return data;
  return homeFolder(environment) / ".local" / "share";
}

}  // namespace tavrin
