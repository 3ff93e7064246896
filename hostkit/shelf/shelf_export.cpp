#include "hostkit/shelf/shelf_export.h"

#include <string_view>
#include <utility>

#include "core/clip_image.h"
#include "core/log.h"
#include "core/shelf_item.h"
#include "hostkit/shelf/shelf_folder.h"
#include "hostkit/shelf/shelf_ledger.h"
#include "hostkit/shelf/shelf_saving.h"
#include "platform/atomic_file.h"
#include "platform/file_copy.h"

namespace qel {

using tavrin::Log;
using tavrin::ShelfItem;

namespace {

// A drag-out copy keeps the content's own mode.
constexpr unsigned dragMode = 0600;

}  // namespace

ShelfExport::ShelfExport(ShelfLedger& ledger, std::filesystem::path temporary,
                         std::shared_ptr<tavrin::PictureCodec> codec)
    : ledger_(ledger), temporary_(std::move(temporary)), codec_(std::move(codec)) {}

std::filesystem::path ShelfExport::dragFolder(const std::filesystem::path& temporary) {
  if (temporary.empty()) return {};
  return temporary / dragFolderName;
}

std::optional<tavrin::Bytes> ShelfExport::thumbnail(const std::string& id) {
  std::filesystem::path thumbPath;
  tavrin::ClipPicture picture;
  {
    const auto lock = ledger_.lock();
    const auto* item = ledger_.find(id);
    if (!item || item->kind != ShelfItem::Kind::image) return std::nullopt;
    thumbPath = ledger_.thumbnailPath(id);
    std::string cached;
    if (ShelfFolder::readFile(thumbPath, cached, ShelfFolder::maxRecordBytes) == 0 && !cached.empty())
      return tavrin::Bytes(cached.begin(), cached.end());
    const auto path = ledger_.imagePath(id, picture.format);
    std::string bytes;
    if (!path || ShelfFolder::readFile(*path, bytes, static_cast<size_t>(ShelfItem::maxImageBytes)) != 0)
      return std::nullopt;
    picture.data.assign(bytes.begin(), bytes.end());
  }
  if (!codec_) return std::nullopt;
  auto thumb = makeThumbnail(*codec_, picture.data);
  if (!thumb) return std::nullopt;
  const auto lock = ledger_.lock();
  // Not for a picture removed meanwhile: its thumbnail would be a stray.
  if (ledger_.find(id))
    ShelfLedger::write(std::string_view(reinterpret_cast<const char*>(thumb->data()), thumb->size()), thumbPath);
  return thumb;
}

std::optional<std::filesystem::path> ShelfExport::namedFile(const std::string& id) {
  std::optional<std::filesystem::path> content;
  std::string name;
  {
    const auto lock = ledger_.lock();
    const auto* item = ledger_.find(id);
    if (!item || item->kind != ShelfItem::Kind::file) return std::nullopt;
    if (auto saved = ledger_.savedPath(id); saved && ShelfSaving::taken(*saved)) return saved;
    content = ledger_.contentPath(*item);
    if (!content || !item->name || !ShelfItem::isFileName(*item->name)) return std::nullopt;
    name = *item->name;
  }
  if (temporary_.empty()) {
    Log::info("shelf: could not name a file for dragging: no private temporary folder");
    return std::nullopt;
  }
  const auto folder = dragFolder(temporary_) / id;
  const auto target = folder / name;
  // An earlier drag made it already.
  if (ShelfSaving::taken(target)) return target;
  auto error = platform::makePrivateFolder(folder, 0700);
  if (error.empty()) error = platform::copyFileInto(*content, target, dragMode);
  if (!error.empty()) {
    Log::info("shelf: could not name a file for dragging: " + error);
    return std::nullopt;
  }
  return target;
}

std::optional<tavrin::Bytes> ShelfExport::makeThumbnail(tavrin::PictureCodec& codec, std::span<const uint8_t> bytes,
                                                        double quality) {
  auto thumb = codec.jpeg(bytes, ShelfItem::thumbSide, quality);
  if (!thumb || thumb->empty()) return std::nullopt;
  return thumb;
}

}  // namespace qel
