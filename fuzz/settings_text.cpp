// The settings file as read at start: any text is a settings object or
// nothing, never deeper than the bound, and what was read writes back to a
// text that reads the same.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings_text.h"
#include "fuzz/fuzz_check.h"

namespace {

size_t depthOf(const nlohmann::json& json) {
  // Iterative, as the reader is: the bound is what keeps this small.
  size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, size_t>> stack{{&json, 1}};
  while (!stack.empty()) {
    const auto [value, depth] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, depth);
    for (const auto& child : *value) stack.push_back({&child, depth + 1});
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = tavrin::SettingsText::read(text);
  if (!read) return 0;
  FUZZ_CHECK(read->members.is_object());
  FUZZ_CHECK(depthOf(read->members) <= tavrin::SettingsText::maxNesting);
  for (const auto& key : read->outOfRange) FUZZ_CHECK(read->members.contains(key));
  const auto written = read->members.dump();
  if (written.size() > tavrin::SettingsText::maxBytes) return 0;
  const auto again = tavrin::SettingsText::read(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->outOfRange.empty());
  FUZZ_CHECK(again->members == read->members);
  return 0;
}
