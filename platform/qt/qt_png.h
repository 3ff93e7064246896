#pragma once

#include <optional>

#include "core/text.h"

namespace platform::qt {

// The picture (any kind Qt reads) as a PNG; nothing when Qt cannot read it.
// Any thread.
std::optional<tavrin::Bytes> pngOf(const tavrin::Bytes& picture);

}  // namespace platform::qt
