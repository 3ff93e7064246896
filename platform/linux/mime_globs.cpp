#include "platform/linux/mime_globs.h"

#include <charconv>
#include <set>
#include <sstream>
#include <string_view>

#include "core/bounded_file.h"
#include "core/data_home.h"
#include "core/text.h"

namespace platform::linux {
namespace {

// The extension of a "*.ext" pattern (lower-cased unless `exact`); nothing
// for any other pattern.
std::optional<std::string> extensionOf(std::string_view pattern, bool exact) {
  if (pattern.size() < 3 || pattern.substr(0, 2) != "*.") return std::nullopt;
  const auto extension = pattern.substr(2);
  if (extension.find_first_of("*?[]\\/") != std::string_view::npos) return std::nullopt;
  return exact ? std::string(extension) : tavrin::text::asciiLowered(extension);
}

}  // namespace

std::vector<std::filesystem::path> MimeGlobs::dataFolders(const std::map<std::string, std::string>& environment) {
  auto get = [&](const char* key) {
    const auto found = environment.find(key);
    return found == environment.end() ? std::string() : found->second;
  };
  std::vector<std::filesystem::path> folders;
  const auto home = get("XDG_DATA_HOME");
  folders.push_back(!home.empty() && home[0] == '/' ? std::filesystem::path(home)
                                                    : tavrin::homeFolder(environment) / ".local" / "share");
  std::string dirs = get("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const auto folder = dirs.substr(start, end - start);
    // Relative entries are invalid by the convention and are ignored.
    if (!folder.empty() && folder[0] == '/') folders.emplace_back(folder);
    start = end + 1;
  }
  return folders;
}

void MimeGlobs::load() {
  loaded_ = true;
  // Types whose patterns a folder earlier in the list has taken over.
  std::set<std::string> hidden;
  for (const auto& folder : folders_) {
    // The desktop's whole table is a few hundred kilobytes.
    constexpr size_t maxGlobsBytes = 16 << 20;
    const auto read = tavrin::BoundedRead::of(folder / "mime" / "globs2", maxGlobsBytes);
    if (read.outcome != tavrin::BoundedRead::Outcome::read) continue;
    std::istringstream in(read.bytes);
    std::set<std::string> hiding;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const auto first = line.find(':');
      const auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
      if (second == std::string::npos) continue;
      int weight = 0;
      const auto [end, error] = std::from_chars(line.data(), line.data() + first, weight);
      if (error != std::errc() || end != line.data() + first) continue;
      const auto type = line.substr(first + 1, second - first - 1);
      auto pattern = std::string_view(line).substr(second + 1);
      bool caseSensitive = false;
      if (const auto flags = pattern.find(':'); flags != std::string_view::npos) {
        caseSensitive = pattern.substr(flags + 1).find("cs") != std::string_view::npos;
        pattern = pattern.substr(0, flags);
      }
      if (type.empty() || hidden.contains(type)) continue;
      if (pattern == "__NOGLOBS__") {
        hiding.insert(type);
        continue;
      }
      const auto extension = extensionOf(pattern, caseSensitive);
      if (!extension) continue;
      auto& table = caseSensitive ? exactExtension_ : byExtension_;
      auto [at, added] = table.try_emplace(*extension, Found{weight, type});
      if (!added && weight > at->second.weight) at->second = Found{weight, type};
    }
    hidden.insert(hiding.begin(), hiding.end());
  }
}

std::string MimeGlobs::type(const std::string& extension) {
  if (extension.empty()) return unknownType;
  std::lock_guard lock(mutex_);
  if (!loaded_) load();
  if (const auto exact = exactExtension_.find(extension); exact != exactExtension_.end()) return exact->second.type;
  const auto found = byExtension_.find(tavrin::text::asciiLowered(extension));
  return found == byExtension_.end() ? std::string(unknownType) : found->second.type;
}

}  // namespace platform::linux
