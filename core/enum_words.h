#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tavrin {

// Enumerations whose cases travel as fixed words. A specialisation lists the
// words in declaration order; the enumeration's values must run 0, 1, 2 ...
// in that same order:
//
//   template <> struct EnumWords<ScrollPhase> {
//     static constexpr std::array<std::string_view, 8> words{"mayBegin", ...};
//   };
template <class E>
struct EnumWords;

template <class E>
concept WordEnum = std::is_enum_v<E> && requires {
  EnumWords<E>::words;
};

// The word of a case.
template <WordEnum E>
constexpr std::string_view rawValue(E value) {
  const auto index = static_cast<size_t>(value);
  return index < EnumWords<E>::words.size() ? EnumWords<E>::words[index] : std::string_view{};
}

// The case whose word equals `text` exactly (case-sensitive), or nothing.
template <WordEnum E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
  const auto& words = EnumWords<E>::words;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <WordEnum E>
constexpr auto allCases() {
  std::array<E, EnumWords<E>::words.size()> cases{};
  for (size_t i = 0; i < cases.size(); ++i) cases[i] = static_cast<E>(i);
  return cases;
}

}  // namespace tavrin
