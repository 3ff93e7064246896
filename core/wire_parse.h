#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/wire_coding.h"

namespace tavrin::wire {

// What `parseStreaming` does with the array it streams.
struct StreamedArray {
  // A new array under the key begins (a repeated key counts as its last value).
  std::function<void()> restart;
  // One element, as soon as the parser has completed it; it is not kept.
  std::function<void(Json& element)> element;
};

// Parses one JSON text as `parse` does (the same nesting limit), but the
// elements of the array under `key` in a top-level object go to `handlers` one
// at a time instead of into the result, where that member is left as an empty
// array: a reader can take a long list without the whole tree in memory.
// Nothing for text that is not JSON.
std::optional<Json> parseStreaming(std::string_view text, std::string_view key, const StreamedArray& handlers);

}  // namespace tavrin::wire
