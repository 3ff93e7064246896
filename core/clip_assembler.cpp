#include "core/clip_assembler.h"

namespace tavrin {

std::optional<ClipPicture> ClipAssembler::add(ClipChunk piece) {
  // The decoder already refuses such pieces; a piece built by hand must not
  // reach past the slots either.
  if (piece.count < 1 || piece.count > ClipChunk::maxCount || piece.index >= piece.count || piece.payload.empty() ||
      piece.payload.size() > ClipChunk::payloadBytes)
    return std::nullopt;

  if (!transfer_ || *transfer_ != piece.transfer || pieces_.size() != piece.count) {
    transfer_ = piece.transfer;
    format_ = piece.format;
    pieces_.assign(piece.count, std::nullopt);
    received_ = 0;
    bytes_ = 0;
  }
  auto& slot = pieces_[piece.index];
  if (slot) return std::nullopt;
  if (bytes_ + piece.payload.size() > ClipImage::maxBytes) return std::nullopt;

  bytes_ += piece.payload.size();
  ++received_;
  slot = std::move(piece.payload);
  if (received_ < pieces_.size()) return std::nullopt;

  ClipPicture picture{Bytes(), format_};
  picture.data.reserve(bytes_);
  for (const auto& part : pieces_) picture.data.insert(picture.data.end(), part->begin(), part->end());
  transfer_.reset();
  pieces_.clear();
  return picture;
}

}  // namespace tavrin
