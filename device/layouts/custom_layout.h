#pragma once

// A panel the user builds: the MacBook keyboard with swapped keys, or a
// blank sheet of parts. The device keeps the user's layouts as one JSON list
// that it must read back for years.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enum_words.h"
#include "core/text.h"
#include "core/uuid.h"
#include "core/wire_elements.h"
#include "device/layouts/key_swap.h"
#include "device/layouts/layout_part.h"

namespace tavrin {

struct StoreItem;

struct CustomLayout {
  enum class Base { macbook, blank };

  Uuid id;
  std::string name;
  Base base = Base::macbook;
  KeySwaps swaps;
  std::vector<LayoutPart> parts;
  bool snaps = true;  // whether the editor snaps the parts to the grid
  // The catalogue item the layout was made from, the revision it holds, and
  // whether the user has changed it since; all absent for the user's own.
  std::optional<std::string> storeItem;
  std::optional<int64_t> storeRevision;
  std::optional<bool> storeEdited;

  // The user's own copy under `name`: new ids for it and its parts, no
  // catalogue fields.
  CustomLayout copy(std::string name) const;

  // A catalogue layout that differs from its earlier version marked as
  // edited, so newer catalogue revisions no longer replace it; any other
  // layout unchanged.
  CustomLayout edited(const std::optional<CustomLayout>& earlier) const;

  // This catalogue layout at the item's newer revision: its base, swaps and
  // parts (with fresh part ids) under this layout's id and name, not
  // snapping. Nothing unless the layout came from that item, the user has
  // not edited it, its revision (absent counts as 1) is older and the item
  // has a layout.
  std::optional<CustomLayout> updated(const StoreItem& item) const;

  // The stored list as read: the layouts that read, and how many stored
  // ones did not. A list that is not whole must not be written back over
  // the stored one: the layouts left out would be lost.
  using List = wire::ElementsRead<CustomLayout>;

  // The stored layouts with every one that a newer revision in `items`
  // updates replaced in place, to be stored; nothing when none is, or when
  // the stored list was not read whole.
  static std::optional<std::vector<CustomLayout>> updated(const List& layouts, const std::vector<StoreItem>& items);

  // The stored layouts with every catalogue layout still named as its item
  // (in either language) renamed to `name` of its item, to be stored;
  // nothing when no name changes, or when the stored list was not read
  // whole. Names the user gave stay.
  static std::optional<std::vector<CustomLayout>> renamed(const List& layouts, const std::vector<StoreItem>& items,
                                                          const std::function<std::string(const StoreItem&)>& name);

  // The stored list, read layout by layout: a layout that does not read
  // (one this version does not know, or a damaged one) is left out alone and
  // counted. Nothing stored gives an empty, whole list; bytes that are not
  // a JSON list give an empty list with one left out.
  static List decodeList(const std::optional<Bytes>& data);
  // Compact JSON; nothing when a frame is not finite or a text not UTF-8.
  static std::optional<Bytes> encodeList(const std::vector<CustomLayout>& layouts);

  bool operator==(const CustomLayout&) const = default;
};

template <>
struct EnumWords<CustomLayout::Base> {
  static constexpr std::array<std::string_view, 2> words{"macbook", "blank"};
};

namespace wire {

template <>
struct Coding<CustomLayout> {
  static bool read(const Json& json, CustomLayout& out);
  static bool write(const CustomLayout& value, OrderedJson& out);
};

}  // namespace wire
}  // namespace tavrin
