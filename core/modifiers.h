#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "core/wire_coding.h"
#include "core/wire_stream.h"

namespace tavrin {

// A set of modifier keys held with a click or key, as one 8-bit field. The
// bits 32, 64 and 128 name no key; a value carrying them is still valid and
// travels unchanged.
struct Modifiers {
  uint8_t rawValue = 0;

  static const Modifiers shift;
  static const Modifiers control;
  static const Modifiers option;
  static const Modifiers command;
  static const Modifiers function;  // the fn key

  constexpr Modifiers() = default;
  constexpr explicit Modifiers(uint8_t raw) : rawValue(raw) {}
  // The members' bits joined.
  constexpr Modifiers(std::initializer_list<Modifiers> members) {
    for (const auto member : members) rawValue |= member.rawValue;
  }

  constexpr bool empty() const { return rawValue == 0; }
  constexpr bool contains(Modifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr bool isSubset(Modifiers of) const { return of.contains(*this); }
  constexpr bool isDisjoint(Modifiers with) const { return (rawValue & with.rawValue) == 0; }

  constexpr Modifiers unionWith(Modifiers other) const { return Modifiers(uint8_t(rawValue | other.rawValue)); }
  constexpr Modifiers intersection(Modifiers other) const { return Modifiers(uint8_t(rawValue & other.rawValue)); }
  constexpr Modifiers symmetricDifference(Modifiers other) const {
    return Modifiers(uint8_t(rawValue ^ other.rawValue));
  }
  constexpr void insert(Modifiers other) { rawValue |= other.rawValue; }
  constexpr void remove(Modifiers other) { rawValue &= uint8_t(~other.rawValue); }

  constexpr Modifiers operator|(Modifiers other) const { return unionWith(other); }
  constexpr Modifiers operator&(Modifiers other) const { return intersection(other); }
  constexpr Modifiers operator^(Modifiers other) const { return symmetricDifference(other); }

  constexpr bool operator==(const Modifiers&) const = default;
};

inline constexpr Modifiers Modifiers::shift{uint8_t{1}};
inline constexpr Modifiers Modifiers::control{uint8_t{2}};
inline constexpr Modifiers Modifiers::option{uint8_t{4}};
inline constexpr Modifiers Modifiers::command{uint8_t{8}};
inline constexpr Modifiers Modifiers::function{uint8_t{16}};

namespace wire {

// On the wire: the JSON number of the bit field, 0 to 255.
template <>
struct Coding<Modifiers> {
  static bool read(const Json& json, Modifiers& out) { return Coding<uint8_t>::read(json, out.rawValue); }
  static bool write(Modifiers value, OrderedJson& out) { return Coding<uint8_t>::write(value.rawValue, out); }
};

template <>
struct StreamCoding<Modifiers> : ScalarStream<Modifiers> {};

}  // namespace wire
}  // namespace tavrin

template <>
struct std::hash<tavrin::Modifiers> {
  size_t operator()(tavrin::Modifiers value) const noexcept { return value.rawValue; }
};
