#include "app/shelf_window/promised_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "core/log.h"
#include "core/shelf_item.h"
#include "core/uuid.h"
#include "platform/atomic_file.h"
#include "platform/file_copy.h"

namespace qel::app {

namespace fs = std::filesystem;

namespace {

constexpr unsigned promisedFileMode = 0600;

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The suggested name's last component, when it is a plain file name.
std::string safeName(const std::optional<std::string>& suggested) {
  std::string name = suggested.value_or("");
  // Any separator (of this system or another) ends a component.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || !tavrin::ShelfItem::isFileName(name))
    return PromisedFiles::fallbackName;
  return name;
}

}  // namespace

PromisedFiles::PromisedFiles(std::optional<fs::path> temporary) {
  if (temporary) folder_ = *temporary / folderName;
}

std::optional<fs::path> PromisedFiles::newFolder() const {
  if (!folder_) return std::nullopt;
  // Ours alone: made 0700, and refused when something else stands there.
  if (::mkdir(folder_->c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat status {};
  if (::lstat(folder_->c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
    return std::nullopt;
  const auto id = tavrin::Uuid::random();
  if (!id) return std::nullopt;
  const auto sub = *folder_ / id->text();
  if (::mkdir(sub.c_str(), 0700) != 0) return std::nullopt;
  return sub;
}

void PromisedFiles::emptyFolder() const {
  if (!folder_) return;
  std::error_code ignored;
  fs::remove_all(*folder_, ignored);
}

std::string PromisedFiles::extensionOf(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> known[] = {
      {"image/png", "png"},       {"image/jpeg", "jpg"},      {"image/gif", "gif"},  {"image/tiff", "tiff"},
      {"image/webp", "webp"},     {"image/heic", "heic"},     {"image/bmp", "bmp"},  {"image/svg+xml", "svg"},
      {"application/pdf", "pdf"}, {"application/zip", "zip"}, {"audio/mpeg", "mp3"}, {"video/mp4", "mp4"},
  };
  for (const auto& [name, extension] : known)
    if (name == type) return std::string(extension);
  return {};
}

std::optional<fs::path> PromisedFiles::receive(const DroppedItem& item, double now) const {
  if (!item.type || item.data.empty()) return std::nullopt;
  const auto sub = newFolder();
  if (!sub) return std::nullopt;
  // Without a suggestion the content is named as the toolkit would name a
  // received file, by a fresh UUID (the sub-folder's), which named() turns
  // into the time of arrival.
  std::string name = item.suggestedName ? safeName(item.suggestedName) : sub->filename().string();
  const std::string extension = extensionOf(*item.type);
  if (!extension.empty() && !fs::path(name).has_extension()) name += "." + extension;
  const auto file = *sub / name;
  // The folder is new and ours alone, so nothing is there to replace.
  const std::string_view bytes(reinterpret_cast<const char*>(item.data.data()), item.data.size());
  if (!platform::writeFileAtomically(file, bytes, promisedFileMode).empty()) {
    tavrin::Log::info("drop: the dropped content could not be written");
    return std::nullopt;
  }
  return named(file, now);
}

fs::path PromisedFiles::named(const fs::path& file, double now) {
  const std::string base = file.stem().string();
  const bool machineMade = base.rfind("uuid=", 0) == 0 || tavrin::Uuid::parse(base).has_value();
  if (!machineMade) return file;
  const std::time_t seconds = static_cast<std::time_t>(now);
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) return file;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string name = std::string("画像 ") + stamp;
  if (file.has_extension()) name += lower(file.extension().string());
  const auto target = file.parent_path() / name;
  // Never over another file: a second picture of the same second keeps
  // its received name.
  if (!platform::moveFileInto(file, target, promisedFileMode).empty()) return file;
  return target;
}

}  // namespace qel::app
