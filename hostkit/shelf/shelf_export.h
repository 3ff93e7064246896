#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/picture_codec.h"
#include "core/text.h"

namespace qel {

class ShelfLedger;

// What the shelf hands out beside an item's content: pictures' thumbnails,
// made once and kept beside the picture, and file items under their own
// names for dragging out. Slow work (making a thumbnail, copying a file)
// runs on the caller's thread, outside the ledger's lock.
class ShelfExport {
 public:
  // The folder below the temporary folder that holds one folder of drag-out
  // copies per item.
  static constexpr const char* dragFolderName = "Tavrin Veru drag";
  // JPEG quality of thumbnails.
  static constexpr double thumbQuality = 0.7;

  // `temporary`: the per-user temporary folder that holds drag-out copies;
  // empty when there is none that is safe to use. Without a codec no
  // thumbnail is made.
  ShelfExport(ShelfLedger& ledger, std::filesystem::path temporary, std::shared_ptr<tavrin::PictureCodec> codec);
  ShelfExport(const ShelfExport&) = delete;
  ShelfExport& operator=(const ShelfExport&) = delete;

  const std::filesystem::path& temporary() const { return temporary_; }
  // Where the drag-out copies of `temporary` lie; empty without one.
  static std::filesystem::path dragFolder(const std::filesystem::path& temporary);

  // A picture item's JPEG thumbnail: read from disk, or made once and kept
  // beside the picture while the item is still there.
  std::optional<tavrin::Bytes> thumbnail(const std::string& id);
  // A file with the item's own name for dragging out: the saved copy when
  // it exists, else a copy in dragFolder/<id> (made once, deleted with the
  // item).
  std::optional<std::filesystem::path> namedFile(const std::string& id);

  // Thumbnail of a picture: at most ShelfItem::thumbSide pixels on its
  // longest side, upright, transparency on white, JPEG at `quality`.
  static std::optional<tavrin::Bytes> makeThumbnail(tavrin::PictureCodec& codec, std::span<const uint8_t> bytes,
                                                    double quality = thumbQuality);

 private:
  ShelfLedger& ledger_;
  const std::filesystem::path temporary_;
  const std::shared_ptr<tavrin::PictureCodec> codec_;
};

}  // namespace qel
