#pragma once

#include <compare>

#include "core/wire_coding.h"

namespace tavrin {

// A point in time as the device side stores it: seconds (fractions kept)
// since 2001-01-01 00:00:00 UTC. In JSON it is that plain number.
struct Date {
  // Seconds from the Unix epoch to the reference date.
  static constexpr double unixOffset = 978307200.0;

  double sinceReference = 0;

  static constexpr Date fromUnix(double secondsSince1970) { return Date{secondsSince1970 - unixOffset}; }
  constexpr double unixSeconds() const { return sinceReference + unixOffset; }

  auto operator<=>(const Date&) const = default;
};

namespace wire {

// A number; a time that is not finite cannot be written.
template <>
struct Coding<Date> {
  static bool read(const Json& json, Date& out) { return Coding<double>::read(json, out.sinceReference); }
  static bool write(const Date& value, OrderedJson& out) { return Coding<double>::write(value.sinceReference, out); }
};

}  // namespace wire
}  // namespace tavrin
