#pragma once

#include <string>
#include <variant>

#include "core/text.h"

namespace qel {

// A copied text, as it came.
struct CopiedText {
  std::string text;
  bool operator==(const CopiedText&) const = default;
};

// A copied picture's bytes, as they came, not yet prepared.
struct CopiedPicture {
  tavrin::Bytes bytes;
  bool operator==(const CopiedPicture&) const = default;
};

// One clipboard copy offered to the shelf.
using ShelfCopy = std::variant<CopiedText, CopiedPicture>;

}  // namespace qel
