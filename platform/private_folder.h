#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// A folder of this user's own that the host empties and writes into,
// opened once without following a link at its own name: whatever stands
// there later, what is deleted, tightened or written is inside the folder
// that was checked, never where a link would lead. Below it nothing is
// followed either. Any thread; one object per user of the folder.
class PrivateFolder {
 public:
  // Creates `path` (and missing parents, as makePrivateFolder does) and
  // opens it; a folder with another mode gets `mode`. Refused with the
  // reason: a link, not a folder, or another user's folder.
  static std::variant<std::shared_ptr<PrivateFolder>, std::string> open(const std::filesystem::path& path,
                                                                        unsigned mode = 0700);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A regular file of that name is inside (a link is not).
  bool hasFile(const std::string& name) const;
  // Deletes each entry inside that is not a folder and that `remove` names
  // (a link itself, never what it leads to); how many went.
  size_t removeFiles(const std::function<bool(const std::string& name)>& remove) const;
  // Replaces the file `name` inside with `contents`, whole or not at all
  // (see writeFileAtomically). Empty, or what failed.
  std::string writeFile(const std::string& name, std::string_view contents, unsigned mode) const;

 private:
  PrivateFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::filesystem::path path_;
  int fd_;
};

}  // namespace platform
