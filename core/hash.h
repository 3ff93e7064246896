#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tavrin {

// Mixes the hash of `value` into `seed`, for hashing records field by field.
template <class T>
void hashCombine(size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Hashes a record over the fields its `wireFields` lists, so that records
// equal field by field hash equally.
template <class T>
size_t hashFields(const T& value) {
  size_t seed = 0;
  auto visit = [&seed](std::string_view, const auto& field) { hashCombine(seed, field); };
  T::wireFields(value, visit);
  return seed;
}

}  // namespace tavrin
