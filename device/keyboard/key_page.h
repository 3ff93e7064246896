#pragma once

#include <array>
#include <string_view>

#include "core/enum_words.h"

namespace tavrin {

// The pages of the keyboard of large keys for code. Stored as the case name.
enum class KeyPage { code, codeNumbers, codeMore };

template <>
struct EnumWords<KeyPage> {
  static constexpr std::array<std::string_view, 3> words{"code", "codeNumbers", "codeMore"};
};

}  // namespace tavrin
