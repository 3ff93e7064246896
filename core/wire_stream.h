#pragma once

// Reading records straight from the JSON parser's events, without a tree in
// between: the rules of `Coding<T>::read` (wire_coding.h) for long inputs,
// where building the tree is most of the cost. Everything else reads a tree.
//
// A type takes part through `StreamCoding<T>`, whose `ops` table says what a
// value of it does with each event. Records, case unions, messages, vectors,
// maps with text keys, optional fields, word enumerations and the scalars
// have one here; a type with a `Coding` of its own gives one beside it (a
// type without one does not compile, rather than read differently).
//
// The same results as the tree readers, event by event:
//  - a record keeps a bit per field for "given" and "did not read"; a key
//    given twice counts as its last value (the field starts afresh), as in a
//    tree, where the later key replaces the earlier;
//  - a case union counts the distinct case keys given and reads the payload
//    of the last one;
//  - a value that a type cannot take (an object for a string, ...) fails and
//    its events are skipped; a value under an unknown key is skipped alone.
// Nothing here throws but allocation and the parser's own exceptions, which
// `decodeStreaming` turns into nothing.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/wire_coding.h"

namespace tavrin::wire {

// One scalar as the parser gives it.
struct Scalar {
  enum class Type : uint8_t { null, boolean, integer, unsignedInteger, floating, string };
  Type type = Type::null;
  bool flag = false;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  double floating = 0;
  std::string* text = nullptr;  // the parser's text; a reader may move it away

  // The value as a tree node, for readers that read trees.
  Json json() const;
};

struct StreamFrame;
struct StreamOps;

// Where the next value goes. Without ops the value is skipped unread (a key
// the record does not know).
struct StreamSlot {
  const StreamOps* ops = nullptr;
  void* target = nullptr;
};

// What reading needs beside the open containers: the keys of open maps
// whose values did not read, newest last.
struct StreamContext {
  std::vector<std::string> failedKeys;
};

// An object or array being read.
struct StreamFrame {
  const StreamOps* ops = nullptr;
  void* target = nullptr;
  bool isArray = false;
  bool ok = true;                    // arrays: every element so far read
  uint32_t current = 0;              // records and unions: the field or case being read
  uint64_t count = 0;                // arrays: elements so far; maps: where their failed keys begin
  uint64_t seen = 0;                 // records: fields given; unions: case keys given
  uint64_t failed = 0;               // the same, those whose last value did not read
  const std::string* key = nullptr;  // maps: the key being read
};

// What a value does with the events for it. A missing entry means the value
// never takes that kind of JSON value: it then fails and is skipped.
struct StreamOps {
  // A scalar for the value; whether it reads.
  bool (*scalar)(void* target, Scalar& value) = nullptr;
  // An object or array begins for the value: `frame` holds these ops and the
  // target, which it may point elsewhere (an optional at its new value).
  void (*beginObject)(StreamFrame& frame, StreamContext& context) = nullptr;
  void (*beginArray)(StreamFrame& frame, StreamContext& context) = nullptr;
  // Where the value under `key` of an open object goes.
  StreamSlot (*key)(StreamFrame& frame, std::string& key, StreamContext& context) = nullptr;
  // Where the next element of an open array goes.
  StreamSlot (*element)(StreamFrame& frame) = nullptr;
  // Whether the value that went to the last slot read.
  void (*done)(StreamFrame& frame, bool ok, StreamContext& context) = nullptr;
  // At the container's end: whether the whole value read.
  bool (*end)(StreamFrame& frame, StreamContext& context) = nullptr;
};

template <class T, class Enable = void>
struct StreamCoding;

// Parses `text` (the same syntax, UTF-8 and nesting rules as `parse`) and
// reads its one value into `root`; false on a syntax error or when the value
// does not read.
bool readStreaming(std::string_view text, StreamSlot root);

template <class T>
constexpr StreamSlot streamSlot(T& value) {
  return {&StreamCoding<T>::ops, &value};
}

// Text to value, as `decode` gives it, without a tree.
template <class T>
std::optional<T> decodeStreaming(std::string_view text) {
  try {
    T value{};
    if (readStreaming(text, streamSlot(value))) return value;
  } catch (const nlohmann::json::exception&) {
  }
  return std::nullopt;
}

// --- scalars -------------------------------------------------------------------

// A scalar read as `Coding<T>` reads the same value in a tree. Null never
// reads: where a record takes null as absent, its optional field does that.
template <class T>
struct ScalarStream {
  static bool scalar(void* target, Scalar& value) {
    if (value.type == Scalar::Type::null) return false;
    return Coding<T>::read(value.json(), *static_cast<T*>(target));
  }
  static constexpr StreamOps ops{.scalar = &scalar};
};

// A scalar read from a string only, by `read(text, out)`.
template <class T, bool (*read)(std::string& text, T& out)>
struct TextStream {
  static bool scalar(void* target, Scalar& value) {
    return value.type == Scalar::Type::string && read(*value.text, *static_cast<T*>(target));
  }
  static constexpr StreamOps ops{.scalar = &scalar};
};

namespace detail {

inline bool takeText(std::string& text, std::string& out) {
  out = std::move(text);
  return true;
}

template <class E>
bool readWord(std::string& text, E& out) {
  const auto value = fromRawValue<E>(text);
  if (value) out = *value;
  return value.has_value();
}

}  // namespace detail

template <>
struct StreamCoding<std::string> : TextStream<std::string, &detail::takeText> {};
template <>
struct StreamCoding<bool> : ScalarStream<bool> {};
template <>
struct StreamCoding<double> : ScalarStream<double> {};
template <class T>
struct StreamCoding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> : ScalarStream<T> {};
template <class E>
struct StreamCoding<E, std::enable_if_t<WordEnum<E>>> : TextStream<E, &detail::readWord<E>> {};

// --- optional fields -----------------------------------------------------------

// An optional record field: null is absent; any other value makes it present
// and reads as the wrapped type does.
template <class T>
struct OptionalStream {
  using Inner = StreamCoding<T>;
  static bool scalar(void* target, Scalar& value) {
    auto& field = *static_cast<std::optional<T>*>(target);
    if (value.type == Scalar::Type::null) {
      field.reset();
      return true;
    }
    return Inner::ops.scalar && Inner::ops.scalar(&field.emplace(), value);
  }
  static void beginObject(StreamFrame& frame, StreamContext& context) {
    frame.target = &static_cast<std::optional<T>*>(frame.target)->emplace();
    frame.ops = &Inner::ops;
    Inner::ops.beginObject(frame, context);
  }
  static void beginArray(StreamFrame& frame, StreamContext& context) {
    frame.target = &static_cast<std::optional<T>*>(frame.target)->emplace();
    frame.ops = &Inner::ops;
    Inner::ops.beginArray(frame, context);
  }
  // Constant-initialized where the compiler folds the two tests; a build that
  // keeps null checks of function addresses (the sanitizers') cannot, and
  // initializes it at start-up instead, before anything reads.
  static inline const StreamOps ops{.scalar = &scalar,
                                    .beginObject = Inner::ops.beginObject ? &beginObject : nullptr,
                                    .beginArray = Inner::ops.beginArray ? &beginArray : nullptr};
};

// --- records -------------------------------------------------------------------

// How a record lists its fields for streaming: by default its `wireFields`.
// A record with a `Coding` of its own lists them with `fields(self, v)`; a
// field read in a form of its own is listed as `v(key, field, ops)`.
struct WireFieldsOf {
  template <class T, class V>
  static void fields(T& self, V& visitor) {
    T::wireFields(self, visitor);
  }
};

template <class T, class Fields = WireFieldsOf>
struct RecordStream {
  static constexpr size_t maxFields = 64;

  // The slot of the field under a key, starting that field afresh when it was
  // given before.
  struct Finder {
    std::string_view key;
    uint64_t seen;
    size_t index = 0;
    size_t found = maxFields;
    StreamSlot slot{};

    template <class F>
    void operator()(std::string_view name, F& field) {
      if (found == maxFields && name == key) {
        if constexpr (IsOptional<F>::value) {
          if (seen >> index & 1) field.reset();
          slot = {&OptionalStream<typename F::value_type>::ops, &field};
        } else {
          if (seen >> index & 1) field = F{};
          slot = streamSlot(field);
        }
        found = index;
      }
      ++index;
    }
    template <class F>
    void operator()(std::string_view name, F& field, const StreamOps& ops) {
      if (found == maxFields && name == key) {
        if (seen >> index & 1) field = F{};
        slot = {&ops, &field};
        found = index;
      }
      ++index;
    }
  };

  // The fields that must be given.
  struct Required {
    uint64_t mask = 0;
    size_t index = 0;
    template <class F>
    void operator()(std::string_view, F&) {
      if constexpr (!IsOptional<F>::value) mask |= uint64_t{1} << index;
      ++index;
    }
    template <class F>
    void operator()(std::string_view, F&, const StreamOps&) {
      mask |= uint64_t{1} << index;
      ++index;
    }
  };

  static uint64_t required() {
    static const uint64_t mask = [] {
      T probe{};
      Required visitor;
      Fields::fields(probe, visitor);
      return visitor.mask;
    }();
    return mask;
  }

  static void beginObject(StreamFrame& frame, StreamContext&) {
    frame.seen = 0;
    frame.failed = 0;
  }
  static StreamSlot key(StreamFrame& frame, std::string& key, StreamContext&) {
    Finder finder{key, frame.seen};
    Fields::fields(*static_cast<T*>(frame.target), finder);
    static_assert(maxFields <= 64);
    if (finder.found == maxFields) return {};
    const uint64_t bit = uint64_t{1} << finder.found;
    frame.seen |= bit;
    frame.failed &= ~bit;
    frame.current = static_cast<uint32_t>(finder.found);
    return finder.slot;
  }
  static void done(StreamFrame& frame, bool ok, StreamContext&) {
    if (!ok) frame.failed |= uint64_t{1} << frame.current;
  }
  static bool end(StreamFrame& frame, StreamContext&) { return frame.failed == 0 && (required() & ~frame.seen) == 0; }
  static constexpr StreamOps ops{.beginObject = &beginObject, .key = &key, .done = &done, .end = &end};
};

template <Record T>
struct StreamCoding<T> : RecordStream<T> {};

// --- case unions and messages -------------------------------------------------------

template <class V>
struct CaseStream;

template <Case... Ts>
struct CaseStream<std::variant<Ts...>> {
  using Variant = std::variant<Ts...>;
  static_assert(sizeof...(Ts) <= 64);

  template <size_t I>
  static StreamSlot start(Variant& value) {
    return streamSlot(value.template emplace<I>());
  }
  template <size_t... Is>
  static constexpr std::array<StreamSlot (*)(Variant&), sizeof...(Ts)> starters(std::index_sequence<Is...>) {
    return {&start<Is>...};
  }

  static void beginObject(StreamFrame& frame, StreamContext&) {
    frame.seen = 0;
    frame.failed = 0;
  }
  static StreamSlot key(StreamFrame& frame, std::string& key, StreamContext&) {
    using Table = detail::CaseTable<Variant>;
    static constexpr auto starting = starters(std::index_sequence_for<Ts...>{});
    for (size_t i = 0; i < Table::names.size(); ++i) {
      if (Table::names[i] != key) continue;
      frame.seen |= uint64_t{1} << i;
      frame.failed &= ~(uint64_t{1} << i);
      frame.current = static_cast<uint32_t>(i);
      return starting[i](*static_cast<Variant*>(frame.target));
    }
    return {};
  }
  static void done(StreamFrame& frame, bool ok, StreamContext&) {
    if (!ok) frame.failed |= uint64_t{1} << frame.current;
  }
  // Exactly one case key, whose last payload read.
  static bool end(StreamFrame& frame, StreamContext&) {
    return std::popcount(frame.seen) == 1 && (frame.failed & frame.seen) == 0;
  }
  static constexpr StreamOps ops{.beginObject = &beginObject, .key = &key, .done = &done, .end = &end};
};

template <Case... Ts>
struct StreamCoding<std::variant<Ts...>> : CaseStream<std::variant<Ts...>> {};

template <Message M>
struct StreamCoding<M> {
  using Inner = CaseStream<typename M::Case>;
  static void beginObject(StreamFrame& frame, StreamContext& context) {
    frame.target = &static_cast<M*>(frame.target)->value;
    frame.ops = &Inner::ops;
    Inner::beginObject(frame, context);
  }
  static constexpr StreamOps ops{.beginObject = &beginObject};
};

// --- vectors and maps --------------------------------------------------------------

// An array whose every element reads; once one fails, the rest are skipped.
template <class T>
struct StreamCoding<std::vector<T>> {
  static void beginArray(StreamFrame& frame, StreamContext&) {
    frame.ok = true;
    static_cast<std::vector<T>*>(frame.target)->clear();
  }
  static StreamSlot element(StreamFrame& frame) {
    if (!frame.ok) return {};
    return streamSlot(static_cast<std::vector<T>*>(frame.target)->emplace_back());
  }
  static void done(StreamFrame& frame, bool ok, StreamContext&) { frame.ok = frame.ok && ok; }
  static bool end(StreamFrame& frame, StreamContext&) { return frame.ok; }
  static constexpr StreamOps ops{.beginArray = &beginArray, .element = &element, .done = &done, .end = &end};
};

// An object whose every value reads (the last one under a key given twice).
// The keys whose values did not read wait in the context until a later value
// under the same key reads or the object ends.
template <class T>
struct StreamCoding<std::map<std::string, T>> {
  using Map = std::map<std::string, T>;
  static void beginObject(StreamFrame& frame, StreamContext& context) {
    static_cast<Map*>(frame.target)->clear();
    frame.count = context.failedKeys.size();
  }
  static StreamSlot key(StreamFrame& frame, std::string& key, StreamContext& context) {
    auto& failed = context.failedKeys;
    for (size_t i = frame.count; i < failed.size();) {
      if (failed[i] == key) {
        failed.erase(failed.begin() + static_cast<ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    auto [it, inserted] = static_cast<Map*>(frame.target)->try_emplace(key);
    if (!inserted) it->second = T{};
    frame.key = &it->first;
    return streamSlot(it->second);
  }
  static void done(StreamFrame& frame, bool ok, StreamContext& context) {
    if (!ok) context.failedKeys.push_back(*frame.key);
  }
  static bool end(StreamFrame& frame, StreamContext& context) {
    const bool ok = context.failedKeys.size() == frame.count;
    context.failedKeys.resize(frame.count);
    return ok;
  }
  static constexpr StreamOps ops{.beginObject = &beginObject, .key = &key, .done = &done, .end = &end};
};

}  // namespace tavrin::wire
