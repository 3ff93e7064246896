#include "hostkit/shelf/shelf_saving.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "platform/file_copy.h"

namespace qel {

using tavrin::Log;
using tavrin::ShelfItem;
using Kind = ShelfItem::Kind;

namespace {

// Saved copies are the user's files, readable as any other download.
constexpr unsigned savedMode = 0644;
// The longest file name this system's file systems take, in bytes.
constexpr size_t maxNameBytes = 255;

// Creates the folder and its missing parents; a failure shows in the copy.
void makeFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

// The longest run of whole characters from the front of `text` that fits
// `bytes`.
std::string fitBytes(const std::string& text, size_t bytes) {
  std::string out;
  for (const auto& cluster : tavrin::text::graphemes(text)) {
    if (out.size() + cluster.size() > bytes) break;
    out += cluster;
  }
  return out;
}

}  // namespace

ShelfSaving::ShelfSaving(ShelfLedger& ledger, std::filesystem::path downloads)
    : ledger_(ledger), downloads_(std::move(downloads)) {}

bool ShelfSaving::taken(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> ShelfSaving::chosenFolder() const {
  const auto lock = ledger_.lock();
  return chosen_;
}

void ShelfSaving::setChosenFolder(std::optional<std::filesystem::path> folder) {
  const auto lock = ledger_.lock();
  chosen_ = std::move(folder);
}

bool ShelfSaving::asksEachTime() const {
  const auto lock = ledger_.lock();
  return asks_;
}

void ShelfSaving::setAsksEachTime(bool asks) {
  const auto lock = ledger_.lock();
  asks_ = asks;
}

std::filesystem::path ShelfSaving::saveFolder() const {
  std::optional<std::filesystem::path> chosen;
  {
    const auto lock = ledger_.lock();
    if (asks_) return downloads_;
    chosen = chosen_;
  }
  // A chosen folder that went away or lost its write permission gives way
  // to the downloads folder, and comes back once it is restored.
  struct stat info {};
  if (chosen && !chosen->empty() && ::stat(chosen->c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
      ::access(chosen->c_str(), W_OK) == 0)
    return *chosen;
  return downloads_;
}

std::filesystem::path ShelfSaving::unusedURL(const std::filesystem::path& folder, const std::string& name) {
  if (!taken(folder / name)) return folder / name;
  // The extension is what follows the last "."; a leading or trailing "."
  // makes none.
  std::string base = name;
  std::string extension;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    base = name.substr(0, dot);
    extension = name.substr(dot);
  }
  for (uint64_t n = 2;; ++n) {
    const std::string number = " " + std::to_string(n);
    std::string stem = base;
    std::string tail = extension;
    if (stem.size() + number.size() + tail.size() > maxNameBytes) {
      // An extension so long that no base fits beside it counts as base.
      if (number.size() + tail.size() >= maxNameBytes) {
        stem = name;
        tail.clear();
      }
      stem = fitBytes(stem, maxNameBytes - number.size() - tail.size());
    }
    auto candidate = folder / (stem + number + tail);
    if (!taken(candidate)) return candidate;
  }
}

std::optional<std::filesystem::path> ShelfSaving::moveToUnusedURL(const std::filesystem::path& source,
                                                                  const std::filesystem::path& folder,
                                                                  const std::string& name, unsigned mode,
                                                                  std::string& error) {
  // Each pass takes the name that was free when looked at; only a folder
  // that others fill as fast as we look can exhaust the passes.
  constexpr int passes = 64;
  for (int pass = 0; pass < passes; ++pass) {
    const auto target = unusedURL(folder, name);
    bool taken = false;
    error = platform::moveFileInto(source, target, mode, &taken);
    if (error.empty()) return target;
    if (!taken) return std::nullopt;
  }
  return std::nullopt;
}

std::string ShelfSaving::imageFileName(double unixSeconds, tavrin::ClipImageFormat format) {
  const auto seconds = static_cast<time_t>(std::isfinite(unixSeconds) ? std::floor(unixSeconds) : 0);
  ::tzset();
  struct tm local {};
  ::localtime_r(&seconds, &local);
  // Digits are printed by hand, so they are ASCII whatever the locale.
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return std::string("画像 ") + date + (format == tavrin::ClipImageFormat::jpeg ? ".jpg" : ".png");
}

std::optional<std::filesystem::path> ShelfSaving::saveToDownloads(const std::string& id) {
  std::string name;
  {
    const auto lock = ledger_.lock();
    const auto* item = ledger_.find(id);
    if (!item || item->kind != Kind::file || !ledger_.contentPath(*item)) return std::nullopt;
    // A name from an index edited by hand must not lead out of the folder.
    if (!item->name || !ShelfItem::isFileName(*item->name)) return std::nullopt;
    name = *item->name;
  }
  const auto folder = saveFolder();
  makeFolder(folder);
  return save(id, unusedURL(folder, name), false);
}

std::optional<std::filesystem::path> ShelfSaving::save(const std::string& id, const std::filesystem::path& target,
                                                       bool replacing) {
  const auto content = ledger_.file(id);
  if (!content) return std::nullopt;
  // Replacing: the old file stays until the whole copy is on disk. Not
  // replacing: a name taken meanwhile fails the save, never a file lost.
  const auto error = replacing ? platform::copyFileOver(*content, target, savedMode)
                               : platform::copyFileInto(*content, target, savedMode);
  if (!error.empty()) {
    Log::info("shelf: could not save to the save folder: " + error);
    return std::nullopt;
  }
  std::error_code ignored;
  auto absolute = std::filesystem::absolute(target, ignored);
  if (absolute.empty()) absolute = target;
  bool found = false;
  {
    const auto lock = ledger_.lock();
    found = ledger_.markSaved(id, absolute.string());
  }
  Log::info("shelf: file saved to the save folder");
  if (found) ledger_.notify();
  return target;
}

std::optional<std::filesystem::path> ShelfSaving::savedFile(const std::string& id) {
  std::optional<std::filesystem::path> saved;
  {
    const auto lock = ledger_.lock();
    const auto* item = ledger_.find(id);
    if (item && item->kind == Kind::file) saved = ledger_.savedPath(id);
  }
  if (saved && taken(*saved)) return saved;
  return saveToDownloads(id);
}

std::optional<std::filesystem::path> ShelfSaving::saveImage(const std::string& id) {
  tavrin::ClipImageFormat format{};
  std::optional<std::filesystem::path> picture;
  {
    // Only a picture on the shelf: an id from outside never forms a path
    // by itself.
    const auto lock = ledger_.lock();
    const auto* item = ledger_.find(id);
    if (!item || item->kind != Kind::image) return std::nullopt;
    picture = ledger_.imagePath(item->id, format);
  }
  if (!picture) return std::nullopt;
  const auto folder = saveFolder();
  makeFolder(folder);
  const auto target = unusedURL(folder, imageFileName(ledger_.clock()->now(), format));
  if (const auto error = platform::copyFileInto(*picture, target, savedMode); !error.empty()) {
    Log::info("shelf: could not save a picture to the save folder: " + error);
    return std::nullopt;
  }
  Log::info("shelf: picture saved to the save folder");
  return target;
}

}  // namespace qel
