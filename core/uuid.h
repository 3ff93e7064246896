#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/wire_coding.h"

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
    uint64_t value = 0;
    for (size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[at + i];
    return value;
  }
};

namespace wire {

// On the wire and on disk: the text form, read in either case.
template <>
struct Coding<Uuid> {
  static bool read(const Json& json, Uuid& out);
  static bool write(const Uuid& value, OrderedJson& out);
};

}  // namespace wire
}  // namespace tavrin

template <>
struct std::hash<tavrin::Uuid> {
  size_t operator()(const tavrin::Uuid& value) const noexcept {
    // Random identifiers: the first eight bytes are spread well enough.
    size_t result = 0;
    for (size_t i = 0; i < sizeof(size_t) && i < value.bytes.size(); ++i) result = (result << 8) | value.bytes[i];
    return result;
  }
};
