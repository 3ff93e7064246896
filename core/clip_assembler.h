#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/clip_chunk.h"
#include "core/clip_image.h"

namespace tavrin {

// Puts the pieces of one picture transfer back together. A plain value owned
// by whoever receives one stream of pieces, used on that owner's queue; it has
// no time-out of its own.
class ClipAssembler {
 public:
  // Takes one piece. A piece of another transfer, or with another count,
  // starts over and forgets the partial picture. A repeated piece, one that
  // would bring the total over `ClipImage::maxBytes`, and one that breaks the
  // piece limits (index not below count, count over 320, empty or oversize
  // payload) are ignored. Returns the picture, joined in index order with the
  // format of the piece that started it, when this piece completes it; the
  // assembler then holds no transfer.
  std::optional<ClipPicture> add(ClipChunk piece);

  // The transfer under way, or nothing.
  std::optional<uint32_t> transfer() const { return transfer_; }
  ClipImageFormat format() const { return format_; }
  size_t received() const { return received_; }
  size_t bytes() const { return bytes_; }

 private:
  std::optional<uint32_t> transfer_;
  ClipImageFormat format_ = ClipImageFormat::png;
  std::vector<std::optional<Bytes>> pieces_;
  size_t received_ = 0;
  size_t bytes_ = 0;
};

}  // namespace tavrin
