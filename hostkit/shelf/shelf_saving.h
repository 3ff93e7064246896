#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/clip_image.h"

namespace qel {

class ShelfLedger;

// Copies that leave the shelf as the user's own files (0644), in the save
// folder under free names that are taken without ever replacing a file.
// Copies run on the caller's thread, outside the ledger's lock; the lock
// guards the chosen folder and the ask-each-time setting, which live in
// memory only.
class ShelfSaving {
 public:
  // `downloads`: where saves go when no other folder is chosen.
  ShelfSaving(ShelfLedger& ledger, std::filesystem::path downloads);
  ShelfSaving(const ShelfSaving&) = delete;
  ShelfSaving& operator=(const ShelfSaving&) = delete;

  const std::filesystem::path& downloads() const { return downloads_; }

  std::optional<std::filesystem::path> chosenFolder() const;
  void setChosenFolder(std::optional<std::filesystem::path> folder);
  bool asksEachTime() const;
  void setAsksEachTime(bool asks);
  // Where saves go: the chosen folder while it is a folder this user may
  // write to and the user does not ask each time, else the downloads folder.
  std::filesystem::path saveFolder() const;

  // A file item saved into the save folder under its own name, numbered
  // when taken; the new file, or nothing.
  std::optional<std::filesystem::path> saveToDownloads(const std::string& id);
  // A file item's content copied to `target`. With `replacing` a file there
  // is replaced only once the copy is whole; without it a taken target makes
  // the save fail. Marks the item saved and remembers where.
  std::optional<std::filesystem::path> save(const std::string& id, const std::filesystem::path& target, bool replacing);
  // The file item's saved copy while it exists, else a new one as
  // saveToDownloads makes.
  std::optional<std::filesystem::path> savedFile(const std::string& id);
  // A picture item copied into the save folder under a dated name.
  std::optional<std::filesystem::path> saveImage(const std::string& id);

  // `folder`/`name` when nothing is there, else the first free numbered
  // variant ("name 2.ext", "name 3.ext" ...), its base shortened at a
  // character boundary where the number would push it past 255 bytes. Free
  // when looked at: whoever makes the file must still refuse a taken name.
  static std::filesystem::path unusedURL(const std::filesystem::path& folder, const std::string& name);
  // Moves the file at `source` into `folder` under the name unusedURL
  // gives, with `mode`, never replacing a file: a name taken between the
  // look and the move is passed over for the next free one. The new file,
  // or nothing with the reason in `error` (the source is then still there).
  static std::optional<std::filesystem::path> moveToUnusedURL(const std::filesystem::path& source,
                                                              const std::filesystem::path& folder,
                                                              const std::string& name, unsigned mode,
                                                              std::string& error);
  // "画像 yyyy-MM-dd H.mm.ss.png" (or ".jpg") for `unixSeconds` in the
  // local time zone.
  static std::string imageFileName(double unixSeconds, tavrin::ClipImageFormat format);
  // Whether anything is at `path`, a dangling link too.
  static bool taken(const std::filesystem::path& path);

 private:
  ShelfLedger& ledger_;
  const std::filesystem::path downloads_;
  // Guarded by the ledger's lock.
  std::optional<std::filesystem::path> chosen_;
  bool asks_ = false;
};

}  // namespace qel
