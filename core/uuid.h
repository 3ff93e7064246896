#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/wire_coding.h"
#include "core/wire_stream.h"

namespace tavrin {

// A universally unique identifier: 16 bytes, written as upper-case hex digits
// in groups of 8-4-4-4-12 ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // A random (version 4) identifier from the system's secure generator, or
  // nothing when the generator fails.
  static std::optional<Uuid> random();

  // The text form in either case: exactly 36 characters, hyphens at 8, 13, 18
  // and 23, ASCII hex digits everywhere else. Nothing for anything else.
  static std::optional<Uuid> parse(std::string_view text);

  // The upper-case text form.
  std::string text() const;

  bool operator==(const Uuid&) const = default;
  // Byte by byte, as two big-endian words: long lists keep ids in ordered
  // maps, and a call to memcmp per step was most of their look-up time.
  std::strong_ordering operator<=>(const Uuid& other) const {
    if (const auto order = word(0) <=> other.word(0); order != 0) return order;
    return word(8) <=> other.word(8);
  }

 private:
  uint64_t word(size_t at) const {
    uint64_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
  }

  friend struct std::hash<Uuid>;
};

namespace wire {

// On the wire and on disk: the text form, read in either case.
template <>
struct Coding<Uuid> {
  static bool read(const Json& json, Uuid& out);
  static bool write(const Uuid& value, OrderedJson& out);
};

namespace detail {
inline bool readUuid(std::string& text, Uuid& out) {
  const auto uuid = Uuid::parse(text);
  if (uuid) out = *uuid;
  return uuid.has_value();
}
}  // namespace detail

template <>
struct StreamCoding<Uuid> : TextStream<Uuid, &detail::readUuid> {};

}  // namespace wire
}  // namespace tavrin

template <>
struct std::hash<tavrin::Uuid> {
  size_t operator()(const tavrin::Uuid& value) const noexcept {
    // Every byte counts: identifiers made by other programs (or by hand)
    // need not be random in their first half. The two words are mixed as
    // in splitmix64's finaliser.
    uint64_t mixed = value.word(0) ^ (value.word(8) * 0x9E3779B97F4A7C15ull);
    mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
    return static_cast<size_t>(mixed ^ (mixed >> 31));
  }
};
