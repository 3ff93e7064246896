#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_words.h"
#include "core/hash.h"

namespace tavrin {

// One entry of the shelf: a text, a picture or a file, with where it came from,
// when, its fingerprint and a few flags. Its JSON form travels in the shelf list
// and is also the shelf index on disk, so the keys are fixed; absent optional
// fields are left out, never written as null. Read and write it with
// `wire::fromJson<ShelfItem>` and `wire::toJson` ("core/wire_coding.h"). Reading
// checks the JSON types only: lengths, ranges and the fingerprint's form are
// the writers' and the shelf store's concern.
struct ShelfItem {
  enum class Kind { text, image, file };

  // Largest file on the shelf (1 GiB), also the largest size a device may announce.
  static constexpr int64_t maxFileBytes = 1073741824;
  // Longest file name, in user-perceived characters.
  static constexpr size_t maxFileNameLength = 255;
  // This system's file systems also limit a name to 255 UTF-8 bytes.
  static constexpr size_t maxFileNameBytes = 255;
  // Most unpinned items kept.
  static constexpr int maxItems = 50;
  // Age in seconds after which an unpinned item goes (7 days).
  static constexpr double maxAge = 604800;
  // Total bytes of the unpinned pictures kept (200 MiB).
  static constexpr int64_t maxImageBytes = 209715200;
  // Most items pinned at once.
  static constexpr int maxPinned = 50;
  // Characters kept in `preview`.
  static constexpr size_t previewLength = 200;
  // Most characters of a source name (`from`).
  static constexpr size_t maxNameLength = 100;
  // Longest side of a thumbnail, in pixels.
  static constexpr int thumbSide = 480;

  std::string id;
  Kind kind = Kind::text;
  // A text's first 200 characters (empty when secret), a file's name cut to
  // 200 characters, empty for a picture.
  std::string preview;
  int64_t bytes = 0;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::string from;
  // "mac" for copies made on a host, "phone" for items from a device.
  std::string fromKind;
  // Seconds since 1970, with fraction.
  double at = 0;
  bool pinned = false;
  std::string print;
  std::optional<std::string> name;
  std::optional<bool> saved;
  std::optional<bool> secret;
  std::optional<std::string> connection;
  std::optional<double> expires;

  // Whether a text may name a file on the shelf: not empty, at most 255
  // characters and 255 UTF-8 bytes, well-formed UTF-8, not "." or "..", and
  // free of "/", ":", "\", control characters below U+0020 and U+007F, C1
  // controls, bidirectional controls, invisible characters and line
  // separators; a zero-width joiner or non-joiner only between characters
  // beyond ASCII.
  static bool isFileName(std::string_view name);
  // What a shelf with the standard limits would keep of another machine's
  // list, in its order: at most maxPinned pinned items, at most maxItems
  // that expire, and at most maxItems others, their pictures within
  // maxImageBytes. Ages are not judged: the other machine's clock may differ.
  static std::vector<ShelfItem> keptOf(std::vector<ShelfItem> items);

  bool operator==(const ShelfItem&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("kind", self.kind);
    v("preview", self.preview);
    v("bytes", self.bytes);
    v("width", self.width);
    v("height", self.height);
    v("from", self.from);
    v("fromKind", self.fromKind);
    v("at", self.at);
    v("pinned", self.pinned);
    v("print", self.print);
    v("name", self.name);
    v("saved", self.saved);
    v("secret", self.secret);
    v("connection", self.connection);
    v("expires", self.expires);
  }
};

template <>
struct EnumWords<ShelfItem::Kind> {
  static constexpr std::array<std::string_view, 3> words{"text", "image", "file"};
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::ShelfItem> {
  size_t operator()(const tavrin::ShelfItem& item) const noexcept {
    size_t seed = 0;
    tavrin::hashCombine(seed, item.id);
    tavrin::hashCombine(seed, item.kind);
    tavrin::hashCombine(seed, item.preview);
    tavrin::hashCombine(seed, item.bytes);
    tavrin::hashCombine(seed, item.width);
    tavrin::hashCombine(seed, item.height);
    tavrin::hashCombine(seed, item.from);
    tavrin::hashCombine(seed, item.fromKind);
    tavrin::hashCombine(seed, item.at);
    tavrin::hashCombine(seed, item.pinned);
    tavrin::hashCombine(seed, item.print);
    tavrin::hashCombine(seed, item.name);
    tavrin::hashCombine(seed, item.saved);
    tavrin::hashCombine(seed, item.secret);
    tavrin::hashCombine(seed, item.connection);
    tavrin::hashCombine(seed, item.expires);
    return seed;
  }
};
