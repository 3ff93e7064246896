#pragma once

// The JSON convention shared by every control message and the records they
// carry:
//
//  - a record is an object with one key per field; a type describes its fields
//    once, in wire order, with a static `wireFields(self, visitor)` that calls
//    `visitor("key", self.field)` for each field. The same description reads
//    and writes.
//  - `std::optional` fields are left out when absent; a reader takes a missing
//    key and null alike as absent. Required fields must be present, not null.
//  - unknown keys are ignored at every level.
//  - a tagged union (`std::variant` of structs that each name their
//    `wireName`) is an object with exactly one known case key whose value is
//    the payload object ({} for a case without fields). An unlabelled payload
//    value lives under "_0".
//  - Booleans must be JSON true or false; integers must be whole and within
//    the field's type; doubles must be finite to be written.
//
// Nothing here throws: reading gives nothing, writing gives nothing.

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/enum_words.h"

namespace tavrin::wire {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Deepest nesting of objects and arrays a parsed text may have. The deepest
// message of the protocol needs fewer than ten levels.
inline constexpr size_t maxNesting = 64;

// The error that a case union reports when its object does not hold exactly
// one known case key.
inline constexpr std::string_view invalidCaseKeys = "Invalid number of keys found, expected one.";

// Parses one JSON text: nothing on a syntax error, ill-formed UTF-8, a number
// beyond the double range, trailing content, or nesting deeper than
// `maxNesting`.
std::optional<Json> parse(std::string_view text);

// Compact JSON text, or nothing when a string holds ill-formed UTF-8.
std::optional<std::string> dump(const OrderedJson& value);

// How one type is read and written. Specialise it for types of your own that
// are neither records nor case unions nor word enumerations.
//   static bool read(const Json& json, T& out);
//   static bool write(const T& value, OrderedJson& out);
template <class T, class Enable = void>
struct Coding;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads the fields of a record from an object. Stops at the first failure.
class FieldReader {
 public:
  explicit FieldReader(const Json& object) : object_(object) {}

  template <class T>
  void operator()(std::string_view key, T& field) {
    if (!ok_) return;
    const auto it = object_.find(key);
    const bool absent = it == object_.end() || it->is_null();
    if constexpr (IsOptional<T>::value) {
      if (absent) {
        field.reset();
        return;
      }
      typename T::value_type value{};
      ok_ = Coding<typename T::value_type>::read(*it, value);
      if (ok_) field = std::move(value);
    } else {
      ok_ = !absent && Coding<T>::read(*it, field);
    }
  }

  bool ok() const { return ok_; }

 private:
  const Json& object_;
  bool ok_ = true;
};

// Writes the fields of a record into an object, in the order visited; absent
// optionals write no key.
class FieldWriter {
 public:
  explicit FieldWriter(OrderedJson& object) : object_(object) {}

  template <class T>
  void operator()(std::string_view key, const T& field) {
    if (!ok_) return;
    if constexpr (IsOptional<T>::value) {
      if (field) write(key, *field);
    } else {
      write(key, field);
    }
  }

  bool ok() const { return ok_; }

 private:
  template <class T>
  void write(std::string_view key, const T& value) {
    OrderedJson json;
    ok_ = Coding<T>::write(value, json);
    if (ok_) object_.emplace(std::string(key), std::move(json));
  }

  OrderedJson& object_;
  bool ok_ = true;
};

template <class T>
concept Record = requires(T& t, const T& c, FieldReader& reader, FieldWriter& writer) {
  T::wireFields(t, reader);
  T::wireFields(c, writer);
};

template <class T>
concept Case = Record<T> && requires {
  { T::wireName } -> std::convertible_to<std::string_view>;
};

// --- scalars ---------------------------------------------------------------

template <>
struct Coding<std::string> {
  static bool read(const Json& json, std::string& out) {
    if (!json.is_string()) return false;
    out = json.get_ref<const std::string&>();
    return true;
  }
  static bool write(const std::string& value, OrderedJson& out) {
    out = value;
    return true;
  }
};

template <>
struct Coding<bool> {
  static bool read(const Json& json, bool& out) {
    if (!json.is_boolean()) return false;
    out = json.get<bool>();
    return true;
  }
  static bool write(bool value, OrderedJson& out) {
    out = value;
    return true;
  }
};

template <>
struct Coding<double> {
  static bool read(const Json& json, double& out) {
    if (!json.is_number()) return false;
    out = json.get<double>();
    return true;
  }
  static bool write(double value, OrderedJson& out) {
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
  }
};

// Integers: a whole JSON number within the type's range. A whole number
// written with a fraction or exponent (7.0, 7e0) is accepted.
template <class T>
struct Coding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool read(const Json& json, T& out) {
    using Limits = std::numeric_limits<T>;
    if (json.is_number_unsigned()) {
      const auto value = json.get<uint64_t>();
      if (value > static_cast<uint64_t>(Limits::max())) return false;
      out = static_cast<T>(value);
      return true;
    }
    if (json.is_number_integer()) {
      const auto value = json.get<int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (value < 0 || static_cast<uint64_t>(value) > static_cast<uint64_t>(Limits::max())) return false;
      } else {
        if (value < static_cast<int64_t>(Limits::min()) || value > static_cast<int64_t>(Limits::max())) return false;
      }
      out = static_cast<T>(value);
      return true;
    }
    if (json.is_number_float()) {
      const double value = json.get<double>();
      // The range is [min, 2^digits): both ends are exact doubles.
      const double lower = static_cast<double>(Limits::min());
      const double upper = std::ldexp(1.0, Limits::digits);
      if (!(value >= lower && value < upper) || std::trunc(value) != value) return false;
      out = static_cast<T>(value);
      return true;
    }
    return false;
  }
  static bool write(T value, OrderedJson& out) {
    out = value;
    return true;
  }
};

// Word enumerations travel as their word; any other string fails.
template <class E>
struct Coding<E, std::enable_if_t<WordEnum<E>>> {
  static bool read(const Json& json, E& out) {
    if (!json.is_string()) return false;
    const auto value = fromRawValue<E>(json.get_ref<const std::string&>());
    if (!value) return false;
    out = *value;
    return true;
  }
  static bool write(E value, OrderedJson& out) {
    out = std::string(rawValue(value));
    return true;
  }
};

template <class T>
struct Coding<std::vector<T>> {
  static bool read(const Json& json, std::vector<T>& out) {
    if (!json.is_array()) return false;
    out.clear();
    out.reserve(json.size());
    for (const auto& element : json) {
      T value{};
      if (!Coding<T>::read(element, value)) return false;
      out.push_back(std::move(value));
    }
    return true;
  }
  static bool write(const std::vector<T>& values, OrderedJson& out) {
    out = OrderedJson::array();
    for (const auto& value : values) {
      OrderedJson element;
      if (!Coding<T>::write(value, element)) return false;
      out.push_back(std::move(element));
    }
    return true;
  }
};

// A map with text keys is an object; one bad value fails the whole map.
template <class T>
struct Coding<std::map<std::string, T>> {
  static bool read(const Json& json, std::map<std::string, T>& out) {
    if (!json.is_object()) return false;
    out.clear();
    for (auto it = json.begin(); it != json.end(); ++it) {
      T value{};
      if (!Coding<T>::read(*it, value)) return false;
      out.emplace(it.key(), std::move(value));
    }
    return true;
  }
  static bool write(const std::map<std::string, T>& values, OrderedJson& out) {
    out = OrderedJson::object();
    for (const auto& [key, value] : values) {
      OrderedJson element;
      if (!Coding<T>::write(value, element)) return false;
      out.emplace(key, std::move(element));
    }
    return true;
  }
};

// --- records -----------------------------------------------------------------

template <Record T>
struct Coding<T> {
  static bool read(const Json& json, T& out) {
    if (!json.is_object()) return false;
    FieldReader reader(json);
    T::wireFields(out, reader);
    return reader.ok();
  }
  static bool write(const T& value, OrderedJson& out) {
    out = OrderedJson::object();
    FieldWriter writer(out);
    T::wireFields(value, writer);
    return writer.ok();
  }
};

// --- case unions ---------------------------------------------------------------

namespace detail {

template <class V, class T>
bool readAlternative(const Json& payload, V& out) {
  T value{};
  if (!Coding<T>::read(payload, value)) return false;
  out = std::move(value);
  return true;
}

template <class V>
struct CaseTable;

template <Case... Ts>
struct CaseTable<std::variant<Ts...>> {
  using Variant = std::variant<Ts...>;
  static constexpr std::array<std::string_view, sizeof...(Ts)> names{std::string_view(Ts::wireName)...};
  static constexpr std::array<bool (*)(const Json&, Variant&), sizeof...(Ts)> readers{&readAlternative<Variant, Ts>...};
};

void setError(std::string* error, std::string_view text);

}  // namespace detail

// Reads a case union. On failure `error` (when given) receives a description;
// `out` is then unspecified.
template <class V>
bool readCase(const Json& json, V& out, std::string* error = nullptr) {
  using Table = detail::CaseTable<V>;
  if (!json.is_object()) {
    detail::setError(error, "Expected a JSON object.");
    return false;
  }
  size_t found = 0;
  size_t index = 0;
  const Json* payload = nullptr;
  for (auto it = json.begin(); it != json.end(); ++it) {
    const std::string& key = it.key();
    for (size_t i = 0; i < Table::names.size(); ++i) {
      if (Table::names[i] == key) {
        ++found;
        index = i;
        payload = &*it;
        break;
      }
    }
  }
  if (found != 1) {
    detail::setError(error, invalidCaseKeys);
    return false;
  }
  if (!payload->is_object() || !Table::readers[index](*payload, out)) {
    detail::setError(error, "The payload of \"" + std::string(Table::names[index]) + "\" does not decode.");
    return false;
  }
  return true;
}

// Writes a case union as {"<case>": {payload}}.
template <class V>
bool writeCase(const V& value, OrderedJson& out) {
  return std::visit(
      [&out](const auto& alternative) {
        using T = std::decay_t<decltype(alternative)>;
        OrderedJson payload;
        if (!Coding<T>::write(alternative, payload)) return false;
        out = OrderedJson::object();
        out.emplace(std::string(T::wireName), std::move(payload));
        return true;
      },
      value);
}

template <Case... Ts>
struct Coding<std::variant<Ts...>> {
  static bool read(const Json& json, std::variant<Ts...>& out) { return readCase(json, out); }
  static bool write(const std::variant<Ts...>& value, OrderedJson& out) { return writeCase(value, out); }
};

// --- messages ------------------------------------------------------------------

// A control message: a struct whose `value` is a case union. It is coded as
// that union.
template <class M>
concept Message = requires(M& message) {
  typename M::Case;
  requires std::same_as < std::remove_cvref_t<decltype(message.value)>,
  typename M::Case > ;
};

template <Message M>
struct Coding<M> {
  static bool read(const Json& json, M& out) { return readCase(json, out.value); }
  static bool write(const M& message, OrderedJson& out) { return writeCase(message.value, out); }
};

// The JSON key of the case a union holds.
template <class V>
std::string_view caseName(const V& value) {
  return std::visit(
      [](const auto& alternative) { return std::string_view(std::decay_t<decltype(alternative)>::wireName); }, value);
}

// A message from parsed JSON, never a partial one; `error`, when given,
// receives why it failed.
template <Message M>
std::optional<M> messageFromJson(const Json& json, std::string* error = nullptr) {
  try {
    M message;
    if (readCase(json, message.value, error)) return message;
  } catch (const nlohmann::json::exception&) {
    detail::setError(error, "The message does not decode.");
  }
  return std::nullopt;
}

// A message from the text of one WebSocket message.
template <Message M>
std::optional<M> decodeMessage(std::string_view text, std::string* error = nullptr) {
  const auto json = parse(text);
  if (!json) {
    detail::setError(error, "The data is not a valid JSON text.");
    return std::nullopt;
  }
  return messageFromJson<M>(*json, error);
}

// --- entry points --------------------------------------------------------------

template <class T>
std::optional<T> fromJson(const Json& json) {
  try {
    T value{};
    if (Coding<T>::read(json, value)) return value;
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

template <class T>
std::optional<OrderedJson> toJson(const T& value) {
  try {
    OrderedJson json;
    if (Coding<T>::write(value, json)) return json;
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

// Text to value: parse, then read.
template <class T>
std::optional<T> decode(std::string_view text) {
  const auto json = parse(text);
  if (!json) return std::nullopt;
  return fromJson<T>(*json);
}

// Value to compact text; nothing when a double is not finite or a string is
// not UTF-8.
template <class T>
std::optional<std::string> encode(const T& value) {
  const auto json = toJson(value);
  if (!json) return std::nullopt;
  return dump(*json);
}

}  // namespace tavrin::wire
