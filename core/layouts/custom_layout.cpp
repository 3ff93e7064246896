#include "core/layouts/custom_layout.h"

#include <atomic>
#include <utility>

namespace tavrin {
namespace {

// A fresh identifier; should the system's generator fail, the ids made in
// this run still differ from each other.
Uuid freshId() {
  if (auto id = Uuid::random()) return *id;
  static std::atomic<uint64_t> counter{0};
  Uuid fallback;
  uint64_t value = ++counter;
  for (size_t i = 0; i < 8; ++i, value >>= 8) fallback.bytes[15 - i] = static_cast<uint8_t>(value);
  return fallback;
}

}  // namespace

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

std::vector<CustomLayout> CustomLayout::decodeList(const std::optional<Bytes>& data) {
  if (!data) return {};
  const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
  auto layouts = wire::decode<std::vector<CustomLayout>>(text);
  if (!layouts) return {};
  return std::move(*layouts);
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
