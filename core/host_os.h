#pragma once

#include <array>
#include <string_view>

#include "core/enum_words.h"

namespace tavrin {

// The operating system of a controlled machine.
enum class HostOS { mac, windows, linux };

template <>
struct EnumWords<HostOS> {
  static constexpr std::array<std::string_view, 3> words{"mac", "windows", "linux"};
};

// A fixed name, the same in every language.
constexpr std::string_view title(HostOS os) {
  switch (os) {
    case HostOS::mac:
      return "Mac";
    case HostOS::windows:
      return "Windows";
    case HostOS::linux:
      return "Linux";
  }
  return {};
}

constexpr bool isPC(HostOS os) { return os != HostOS::mac; }

}  // namespace tavrin
