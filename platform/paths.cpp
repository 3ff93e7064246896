#include "platform/paths.h"

#include "core/bounded_file.h"
#include "core/data_home.h"
#include "core/log.h"
#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

// The value of `key` (with its "=") in the text of a user-dirs.dirs file: a
// shell-quoted "$HOME/..." or absolute path. Nothing when the file names
// none, or names the home folder itself (which is how a folder is turned off).
std::optional<std::filesystem::path> userDirectory(std::istream& file, std::string_view key,
                                                   const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  std::string line;
  while (std::getline(file, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    std::string_view value(line);
    value.remove_prefix(start + key.size());
    if (value.size() < 2 || value.front() != '"') continue;
    const auto close = value.find_last_of('"');
    if (close == 0) continue;
    value = value.substr(1, close - 1);
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    std::filesystem::path path;
    if (text.starts_with("$HOME/") || text == "$HOME") {
      path = home / text.substr(std::min<size_t>(text.size(), 6));
    } else if (text.starts_with('/')) {
      path = text;
    } else {
      continue;
    }
    // The last assignment wins, as when the shell reads the file.
    found = path.lexically_normal();
  }
  if (found && (found->empty() || *found == home.lexically_normal() || *found == (home / "").lexically_normal())) {
    return std::nullopt;
  }
  return found;
}

}  // namespace

Paths Paths::under(const std::filesystem::path& root) {
  return Paths{tavrin::dataHomeBelow(root), root / "config",
               root / "Downloads",          root / "tmp",
               root / "Documents",          root / "cache" / bundleIdentifier / "tmp"};
}

Paths Paths::from(const std::map<std::string, std::string>& environment) {
  auto get = [&](const char* key) -> std::string {
    auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
  };
  if (auto home = get("TAVRIN_HOME"); !home.empty()) return under(home);
  const auto userHome = tavrin::homeFolder(environment);
  Paths paths;
  const auto config = get("XDG_CONFIG_HOME");
  // The widget program finds the data folder by the same rule.
  paths.dataHome = tavrin::dataHome(environment);
  // Relative XDG paths are invalid by that convention and are ignored.
  paths.configHome = !config.empty() && config[0] == '/' ? std::filesystem::path(config) : userHome / ".config";
  // A handful of short lines: anything past the bound, or no file at all,
  // names no folder.
  constexpr size_t maxUserDirsBytes = 64 << 10;
  const auto userDirs = tavrin::BoundedRead::of(paths.configHome / "user-dirs.dirs", maxUserDirsBytes);
  auto named = [&](std::string_view key) -> std::optional<std::filesystem::path> {
    if (userDirs.outcome != tavrin::BoundedRead::Outcome::read) return std::nullopt;
    std::istringstream lines(userDirs.bytes);
    return userDirectory(lines, key, userHome);
  };
  paths.downloads = named("XDG_DOWNLOAD_DIR=").value_or(userHome / "Downloads");
  const auto documents = get("XDG_DOCUMENTS_DIR");
  if (!documents.empty() && documents[0] == '/')
    paths.documents = std::filesystem::path(documents).lexically_normal();
  else
    paths.documents = named("XDG_DOCUMENTS_DIR=").value_or(userHome / "Documents");
  const auto tmp = get("TMPDIR");
  const std::filesystem::path base = !tmp.empty() && tmp[0] == '/' ? std::filesystem::path(tmp) : "/tmp";
  paths.temporary = base / ("tavrin-" + std::to_string(::geteuid()));
  const auto cache = get("XDG_CACHE_HOME");
  paths.fallbackTemporary = (!cache.empty() && cache[0] == '/' ? std::filesystem::path(cache) : userHome / ".cache") /
                            bundleIdentifier / "tmp";
  return paths;
}

Paths Paths::fromProcess() { return from(tavrin::processEnvironment()); }

std::optional<std::filesystem::path> Paths::privateTemporary() const {
  if (temporary.empty()) return std::nullopt;
  // A missing parent is one of ours (below TAVRIN_HOME) and made private;
  // an existing one (/tmp) is left as it is.
  const auto usual = openPrivateFolder(temporary, 0700);
  if (usual.fd >= 0) {
    ::close(usual.fd);
    return temporary;
  }
  // Anyone may make a folder of that name in a shared /tmp before us: it
  // must not keep this user from a temporary folder.
  if (fallbackTemporary.empty()) {
    tavrin::Log::info("temporary folder: " + usual.error);
    return std::nullopt;
  }
  const auto fallback = openPrivateFolder(fallbackTemporary, 0700);
  if (fallback.fd < 0) {
    tavrin::Log::info("temporary folder: " + usual.error + "; and " + fallback.error);
    return std::nullopt;
  }
  ::close(fallback.fd);
  tavrin::Log::info("temporary folder: " + usual.error + "; using " + fallbackTemporary.string());
  return fallbackTemporary;
}

}  // namespace platform
