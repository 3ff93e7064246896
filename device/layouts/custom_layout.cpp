#include "device/layouts/custom_layout.h"

#include <algorithm>
#include <utility>

#include "core/unicode.h"
#include "device/layouts/fresh_id.h"
#include "device/layouts/store_item.h"

namespace tavrin {

CustomLayout CustomLayout::copy(std::string newName) const {
  CustomLayout result{freshId(), std::move(newName), base, swaps, parts, snaps, {}, {}, {}};
  for (auto& part : result.parts) part.id = freshId();
  return result;
}

CustomLayout CustomLayout::edited(const std::optional<CustomLayout>& earlier) const {
  if (!storeItem || !earlier || *this == *earlier) return *this;
  CustomLayout result = *this;
  result.storeEdited = true;
  return result;
}

namespace {

// Texts from catalogues and the user compare as the device's platform does:
// canonically equivalent texts are equal.
const StoreItem* findItem(const std::vector<StoreItem>& items, const std::string& id) {
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&id](const StoreItem& item) { return unicode::canonicallyEqual(item.id, id); });
  return found == items.end() ? nullptr : &*found;
}

}  // namespace

std::optional<CustomLayout> CustomLayout::updated(const StoreItem& item) const {
  if (!storeItem || !unicode::canonicallyEqual(*storeItem, item.id)) return std::nullopt;
  if (storeEdited.value_or(false)) return std::nullopt;
  if (storeRevision.value_or(1) >= item.revision || !item.layout) return std::nullopt;
  CustomLayout result = item.layout->customLayout(name, item.id, item.revision);
  result.id = id;
  return result;
}

std::optional<std::vector<CustomLayout>> CustomLayout::updated(const List& layouts,
                                                               const std::vector<StoreItem>& items) {
  if (!layouts.whole()) return std::nullopt;
  std::vector<CustomLayout> result = layouts.elements;
  bool changed = false;
  for (auto& layout : result) {
    const StoreItem* item = layout.storeItem ? findItem(items, *layout.storeItem) : nullptr;
    if (!item) continue;
    if (auto newer = layout.updated(*item)) {
      layout = std::move(*newer);
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return result;
}

std::optional<std::vector<CustomLayout>> CustomLayout::renamed(
    const List& layouts, const std::vector<StoreItem>& items,
    const std::function<std::string(const StoreItem&)>& name) {
  if (!layouts.whole()) return std::nullopt;
  std::vector<CustomLayout> result = layouts.elements;
  bool changed = false;
  for (auto& layout : result) {
    const StoreItem* item = layout.storeItem ? findItem(items, *layout.storeItem) : nullptr;
    if (!item) continue;
    const bool itemName =
        unicode::canonicallyEqual(layout.name, item->name.ja) || unicode::canonicallyEqual(layout.name, item->name.en);
    if (!itemName) continue;
    std::string wanted = name(*item);
    if (unicode::canonicallyEqual(wanted, layout.name)) continue;
    layout.name = std::move(wanted);
    changed = true;
  }
  if (!changed) return std::nullopt;
  return result;
}

CustomLayout::List CustomLayout::decodeList(const std::optional<Bytes>& data) {
  if (!data) return {};
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  auto read = wire::decodeElements<CustomLayout>(text);
  if (!read) return List{{}, 1};
  return std::move(*read);
}

std::optional<Bytes> CustomLayout::encodeList(const std::vector<CustomLayout>& layouts) {
  const auto text = wire::encode(layouts);
  if (!text) return std::nullopt;
  return Bytes(text->begin(), text->end());
}

namespace wire {

bool Coding<CustomLayout>::read(const Json& json, CustomLayout& out) {
  if (!json.is_object()) return false;
  FieldReader reader(json);
  reader("id", out.id);
  reader("name", out.name);
  reader("base", out.base);
  std::optional<KeySwaps> swaps;
  std::optional<std::vector<LayoutPart>> parts;
  std::optional<bool> snaps;
  reader("swaps", swaps);
  reader("parts", parts);
  reader("snaps", snaps);
  reader("storeItem", out.storeItem);
  reader("storeRevision", out.storeRevision);
  reader("storeEdited", out.storeEdited);
  if (!reader.ok()) return false;
  out.swaps = swaps ? std::move(*swaps) : KeySwaps{};
  out.parts = parts ? std::move(*parts) : std::vector<LayoutPart>{};
  out.snaps = snaps.value_or(true);
  return true;
}

bool Coding<CustomLayout>::write(const CustomLayout& value, OrderedJson& out) {
  out = OrderedJson::object();
  FieldWriter writer(out);
  writer("id", value.id);
  writer("name", value.name);
  writer("base", value.base);
  writer("swaps", value.swaps);
  writer("parts", value.parts);
  writer("snaps", value.snaps);
  writer("storeItem", value.storeItem);
  writer("storeRevision", value.storeRevision);
  writer("storeEdited", value.storeEdited);
  return writer.ok();
}

}  // namespace wire
}  // namespace tavrin
