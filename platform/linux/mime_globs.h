#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux {

// File types by name extension, as the shared MIME database lists them in
// "mime/globs2" ("weight:type:pattern[:flags]" lines) below the XDG data
// folders. Only patterns of the form "*.<extension>" count; the heaviest
// wins (a case-sensitive one, flag "cs", matches only the exact case and
// before the others), and between equal weights the first folder, then the first line. A
// folder's "__NOGLOBS__" line hides the type's patterns of the folders after
// it. The files are read once, at the first question. Any thread.
class MimeGlobs {
 public:
  static constexpr const char* unknownType = "application/octet-stream";

  // `folders` in order of preference (each holding "mime/globs2").
  explicit MimeGlobs(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

  // The type of files ending in "." + `extension` (any case); unknownType
  // when the extension is empty or no folder lists it.
  std::string type(const std::string& extension);

  // $XDG_DATA_HOME (else ~/.local/share), then each absolute folder of
  // $XDG_DATA_DIRS (else /usr/local/share and /usr/share).
  static std::vector<std::filesystem::path> dataFolders(const std::map<std::string, std::string>& environment);

 private:
  struct Found {
    int weight = 0;
    std::string type;
  };
  void load();

  const std::vector<std::filesystem::path> folders_;
  std::mutex mutex_;
  bool loaded_ = false;
  // Lower-cased extension -> the best type.
  std::map<std::string, Found> byExtension_;
  // Extension as written -> the best type of the case-sensitive patterns.
  std::map<std::string, Found> exactExtension_;
};

}  // namespace platform::linux
