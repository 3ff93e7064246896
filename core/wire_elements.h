#pragma once

// A JSON array read element by element, for lists a device keeps for years:
// one element this version cannot read (from a newer version, a restored
// backup or a damaged file) costs only that element, and whoever writes the
// list back can tell that it would lose something.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/wire_coding.h"

namespace tavrin::wire {

// The elements that read, in order, and how many did not.
template <class T>
struct ElementsRead {
  std::vector<T> elements;
  size_t leftOut = 0;
  // Every stored element was read: writing `elements` back loses nothing.
  bool whole() const { return leftOut == 0; }
  bool operator==(const ElementsRead&) const = default;
};

// Text to the elements of its JSON array that read; nothing when the text is
// not a JSON array.
template <class T>
std::optional<ElementsRead<T>> decodeElements(std::string_view text) {
  const auto json = parse(text);
  if (!json || !json->is_array()) return std::nullopt;
  ElementsRead<T> read;
  read.elements.reserve(json->size());
  for (const auto& element : *json) {
    if (auto value = fromJson<T>(element))
      read.elements.push_back(std::move(*value));
    else
      ++read.leftOut;
  }
  return read;
}

}  // namespace tavrin::wire
