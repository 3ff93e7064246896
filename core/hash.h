#pragma once

#include <cstddef>
#include <functional>

namespace tavrin {

// Mixes the hash of `value` into `seed`, for hashing records field by field.
template <class T>
void hashCombine(size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace tavrin
