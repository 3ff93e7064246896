#include "core/shelf_item.h"

#include "core/text.h"

namespace tavrin {

namespace {

// Characters that make a name show other than it is: C1 controls, the
// bidirectional marks and overrides ("evil\u202Egpj.exe" shows as
// "evilexe.jpg"), invisible ones, and line and paragraph separators.
bool misleads(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x180e || c == 0x200b || c == 0x200e || c == 0x200f ||
         (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

// The joiners U+200C and U+200D belong in Persian and Indic words and in
// emoji sequences, all between characters beyond ASCII; next to ASCII or at
// an end they only hide a difference between two names.
bool isJoiner(char32_t c) { return c == 0x200c || c == 0x200d; }

}  // namespace

bool ShelfItem::isFileName(std::string_view name) {
  if (name.empty() || name.size() > maxFileNameBytes) return false;
  if (name == "." || name == "..") return false;
  if (!text::isValidUTF8(name)) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == ':' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
  }
  char32_t before = 0;
  for (size_t pos = 0; pos < name.size();) {
    const char32_t c = text::decodeUTF8(name, pos);
    if (misleads(c)) return false;
    if (isJoiner(c)) {
      size_t next = pos;
      const char32_t after = pos < name.size() ? text::decodeUTF8(name, next) : 0;
      if (before < 0x80 || after < 0x80 || isJoiner(before) || isJoiner(after)) return false;
    }
    before = c;
  }
  return text::graphemeCount(name) <= maxFileNameLength;
}

std::vector<ShelfItem> ShelfItem::keptOf(std::vector<ShelfItem> items) {
  int pinned = 0, expiring = 0, others = 0;
  int64_t pictureBytes = 0;
  std::erase_if(items, [&](const ShelfItem& item) {
    if (item.pinned) return ++pinned > maxPinned;
    if (item.expires) return ++expiring > maxItems;
    if (others >= maxItems) return true;
    if (item.kind == Kind::image) {
      if (item.bytes < 0 || item.bytes > maxImageBytes - pictureBytes) return true;
      pictureBytes += item.bytes;
    }
    ++others;
    return false;
  });
  return items;
}

}  // namespace tavrin
