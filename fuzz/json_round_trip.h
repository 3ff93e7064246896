#pragma once

#include <string_view>

#include "core/wire_coding.h"
#include "fuzz/fuzz_check.h"

namespace fuzz {

// A JSON value of type T read from any text: it is T or nothing, and a T
// writes back to text that reads as the same T. Parsed doubles are finite and
// parsed strings are UTF-8, so writing cannot fail.
template <class T>
void checkRoundTrip(std::string_view text) {
  const auto value = tavrin::wire::decode<T>(text);
  if (!value) return;
  const auto written = tavrin::wire::encode(*value);
  FUZZ_CHECK(written.has_value());
  FUZZ_CHECK(tavrin::wire::decode<T>(*written) == value);
}

}  // namespace fuzz
