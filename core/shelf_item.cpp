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

}  // namespace tavrin
