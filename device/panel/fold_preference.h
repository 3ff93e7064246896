#pragma once

#include <array>
#include <string_view>

#include "core/enum_words.h"

namespace tavrin {

// Whether the fold of an opened foldable is honoured: `automatic` decides from
// the screen's proportions, `on` treats every upright screen as folded, `off`
// none. Stored as its word ("auto", "on", "off").
enum class FoldPreference { automatic, on, off };

template <>
struct EnumWords<FoldPreference> {
  static constexpr std::array<std::string_view, 3> words{"auto", "on", "off"};
};

}  // namespace tavrin
