#include "core/shelf_item.h"

#include "core/text.h"

namespace tavrin {

bool ShelfItem::isFileName(std::string_view name) {
  if (name.empty() || name.size() > maxFileNameBytes) return false;
  if (name == "." || name == "..") return false;
  if (!text::isValidUTF8(name)) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == ':' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  return text::graphemeCount(name) <= maxFileNameLength;
}

std::string_view kindName(ShelfItem::Kind kind) {
  switch (kind) {
    case ShelfItem::Kind::image:
      return "image";
    case ShelfItem::Kind::file:
      return "file";
    case ShelfItem::Kind::text:
      break;
  }
  return "text";
}

std::optional<ShelfItem::Kind> shelfItemKind(std::string_view name) {
  if (name == "text") return ShelfItem::Kind::text;
  if (name == "image") return ShelfItem::Kind::image;
  if (name == "file") return ShelfItem::Kind::file;
  return std::nullopt;
}

}  // namespace tavrin

namespace {

template <typename T>
void mix(size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

size_t std::hash<tavrin::ShelfItem>::operator()(const tavrin::ShelfItem& item) const noexcept {
  size_t seed = 0;
  mix(seed, item.id);
  mix(seed, static_cast<int>(item.kind));
  mix(seed, item.preview);
  mix(seed, item.bytes);
  mix(seed, item.width);
  mix(seed, item.height);
  mix(seed, item.from);
  mix(seed, item.fromKind);
  mix(seed, item.at);
  mix(seed, item.pinned);
  mix(seed, item.print);
  mix(seed, item.name);
  mix(seed, item.saved);
  mix(seed, item.secret);
  mix(seed, item.connection);
  mix(seed, item.expires);
  return seed;
}
