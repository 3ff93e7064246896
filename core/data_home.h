#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tavrin {

// Environment variables by name.
using EnvironmentVariables = std::map<std::string, std::string>;

// The calling process's environment variables.
EnvironmentVariables processEnvironment();

// The user's home folder: $HOME, or /tmp when it is unset or empty.
std::filesystem::path homeFolder(const EnvironmentVariables& environment);

// Where the user's application data lives, the one rule for every program
// of the system (the host and the desktop widget must find the same
// folders): the "data" folder below TAVRIN_HOME when that is set, else an
// absolute $XDG_DATA_HOME, else $HOME/.local/share. A relative
// XDG_DATA_HOME is invalid by that convention and is ignored.
std::filesystem::path dataHome(const EnvironmentVariables& environment);

// The data folder below a root that moves every place (what TAVRIN_HOME does).
inline std::filesystem::path dataHomeBelow(const std::filesystem::path& root) { return root / "data"; }

}  // namespace tavrin
