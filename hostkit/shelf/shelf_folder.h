#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bounded_file.h"
#include "core/clock.h"
#include "core/wire_coding.h"

namespace qel {

// The shelf store's folder as files: the index and what is kept beside it,
// and which names in the folder are the store's own. It has no lock of its
// own; the store calls it with its lock held.
//
// The folder may be a link to where the shelf was moved, and is used through
// it; but only a real folder has its mode repaired, since through a link the
// folder is wherever someone put it. Inside, nothing is followed through a
// link, nothing is deleted recursively, and only names the store makes are
// ever swept: an upper-case UUID with a content extension or ".part", and the
// temporary names of its atomic writes.
class ShelfFolder {
 public:
  static constexpr const char* indexName = "index.json";
  // Index records this version could not read, in the index's own shape;
  // the contents they name are kept.
  static constexpr const char* unreadName = "index.unread.json";
  // A record file that is damaged is set aside as its name + ".bad." + the
  // UTC time ("index.json.bad.2027-01-15T08-00-00Z"); an earlier version's
  // "index.json.bad" counts as the oldest copy. The newest few stay, and
  // while any lies there no content file is swept.
  static constexpr const char* setAsideMark = ".bad";
  static constexpr size_t keptSetAsideCopies = 5;

  enum class Reading {
    missing,
    read,
    // Not a file at all (a folder in its place): there is nothing to read.
    damaged,
    // Access or I/O failed: the file may be whole and is not to be touched.
    unavailable,
  };
  struct Read {
    Reading state = Reading::missing;
    std::string bytes;  // what was read
    int error = 0;      // the errno of `unavailable`
  };

  ShelfFolder(std::filesystem::path folder, tavrin::ClockPtr clock);

  // Creates the folder and its missing parents (0700); a folder that stands
  // already, or is reached through a link, keeps its mode and owner (a line
  // is logged when it is open to others). Empty, or what failed: also a
  // folder this process cannot write into.
  std::string prepare() const;

  // Reads one of the store's record files (indexName, unreadName), first
  // giving it 0600 when it is a file of this user with another mode, as the
  // host does for its keychain.
  Read read(const char* name) const;

  // Moves a damaged record file aside under a new name with the time (never
  // over another copy), then deletes the oldest copies beyond
  // keptSetAsideCopies, never the one just made. The new name, or nothing.
  std::optional<std::string> setAside(const char* name) const;
  bool hasSetAsideCopies() const;

  // Adds `records` to the unread file, each record once; a damaged unread
  // file is set aside first. Every record the file now holds, or nothing
  // when it cannot be read or written.
  std::optional<std::vector<tavrin::wire::Json>> keepUnread(const std::vector<tavrin::wire::Json>& records) const;

  // Deletes the entries with names the store makes that `keep` does not
  // keep; with `contentsToo` false only incoming ".part" files and
  // temporary files. A folder is never deleted, and a link is deleted
  // itself, never what it leads to. Returns how many went.
  size_t sweep(const std::function<bool(const std::string& name)>& keep, bool contentsToo) const;

  // Reads a whole file, without waiting for one that is no file; 0 or the
  // errno of what failed (EFBIG past `maxBytes`, with nothing kept; EISDIR
  // for anything but a file).
  static int readFile(const std::filesystem::path& path, std::string& out, size_t maxBytes = SIZE_MAX);
  static int errorOf(const tavrin::BoundedRead& read);
  // A record file past this size is damaged: many times what the most items
  // the store keeps take, and read before its size is spent in memory.
  static constexpr size_t maxRecordBytes = 8 << 20;

  // The item id (an upper-case UUID) in the name of an item's content or
  // thumbnail file ("<UUID>.txt", ".png", ".jpg", ".file", ".thumb.jpg").
  static std::optional<std::string> contentID(std::string_view name);

 private:
  enum class Name { foreign, record, content, incoming, temporary };
  static Name kindOf(std::string_view name);
  std::vector<std::string> setAsideCopies(std::string_view name) const;
  std::string stamp() const;

  std::filesystem::path folder_;
  tavrin::ClockPtr clock_;
};

}  // namespace qel
