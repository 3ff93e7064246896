#pragma once

#include "core/shelf_item.h"

namespace tavrin::test {

// A plain text item with only the nine required fields set.
inline ShelfItem sampleTextItem() {
  ShelfItem item;
  item.id = "5E1F0C2A-8B7D-4E21-9C3B-2F6A1D0E9B47";
  item.kind = ShelfItem::Kind::text;
  item.preview = "hello";
  item.bytes = 5;
  item.from = "Pixel";
  item.fromKind = "phone";
  item.at = 1765700000.25;
  item.print = "d92743ef07799a9d";
  return item;
}

}  // namespace tavrin::test
