#pragma once

#include <string>
#include <string_view>

#include "core/hash.h"
#include "core/wire_coding.h"

namespace tavrin {

// Another host this one shares its shelf with.
struct ShelfPeer {
  std::string id{};    // its identity: 32 lowercase hex digits
  std::string name{};  // the name it is stored under here
  bool live = false;   // whether the shelf connection to it is up now

  // 32 characters, each 0-9 or a-f.
  static bool isID(std::string_view text);
  // 32 characters of the URL-safe Base64 alphabet: A-Z, a-z, 0-9, "_", "-".
  static bool isPass(std::string_view text);

  bool operator==(const ShelfPeer&) const = default;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("id", self.id);
    v("name", self.name);
    v("live", self.live);
  }
};

}  // namespace tavrin

template <>
struct std::hash<tavrin::ShelfPeer> {
  size_t operator()(const tavrin::ShelfPeer& value) const noexcept { return tavrin::hashFields(value); }
};
