#pragma once

#include <array>
#include <string_view>

#include "core/enum_words.h"

namespace qel {

// What keeps devices from reaching this machine, as the kit sees it. The
// kit reports the whole list whenever it changes (HostEvents::problems).
enum class HostProblem {
  // This machine has no Tailscale address: devices on the tailnet cannot
  // reach it.
  noTailscaleAddress,
};

}  // namespace qel

namespace tavrin {
template <>
struct EnumWords<qel::HostProblem> {
  static constexpr std::array<std::string_view, 1> words{"noTailscaleAddress"};
};
}  // namespace tavrin
