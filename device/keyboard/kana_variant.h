#pragma once

// The voiced, semi-voiced and small forms of a kana, as cycles the "゛゜小"
// key of the flick keyboard steps through.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::KanaVariant {

// Each cycle starts with the plain kana; built once on first use, then only read.
const std::vector<std::vector<std::string>>& cycles();

// The kana after `kana` in the first cycle holding it, the last wrapping to
// the first; nothing for a kana without variants. Kana compare as whole texts.
std::optional<std::string> next(std::string_view kana);

}  // namespace tavrin::KanaVariant
