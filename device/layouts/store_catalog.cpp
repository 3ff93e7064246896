#include "device/layouts/store_catalog.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/unicode.h"
#include "core/wire_parse.h"
#include "core/wire_stream.h"

namespace tavrin {
namespace {

// One component of a dotted version: an optional sign and decimal digits
// only, within 64 bits; anything else counts as 0.
int64_t versionNumber(std::string_view component) {
  bool negative = false;
  if (!component.empty() && (component.front() == '+' || component.front() == '-')) {
    negative = component.front() == '-';
    component.remove_prefix(1);
  }
  if (component.empty()) return 0;
  uint64_t magnitude = 0;
  for (const char c : component) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return 0;
    magnitude = magnitude * 10 + digit;
  }
  constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > largest + 1) return 0;
    return magnitude == largest + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  return magnitude > largest ? 0 : static_cast<int64_t>(magnitude);
}

std::vector<int64_t> versionNumbers(std::string_view text) {
  std::vector<int64_t> numbers;
  while (!text.empty()) {
    const size_t dot = text.find('.');
    const std::string_view component = text.substr(0, dot);
    if (!component.empty()) numbers.push_back(versionNumber(component));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

// The catalogue as it is read: "items" must be an array, whose elements that
// do not read are dropped alone.
struct LenientItems {
  std::vector<StoreItem> items;
};

struct CatalogRecord {
  std::optional<int64_t> version;
  LenientItems items;

  template <class Self, class V>
  static void wireFields(Self& self, V& v) {
    v("version", self.version);
    v("items", self.items);
  }
};

}  // namespace
}  // namespace tavrin

namespace tavrin::wire {

template <>
struct StreamCoding<LenientItems> {
  static void beginArray(StreamFrame& frame, StreamContext&) {
    static_cast<LenientItems*>(frame.target)->items.clear();
  }
  static StreamSlot element(StreamFrame& frame) {
    return streamSlot(static_cast<LenientItems*>(frame.target)->items.emplace_back());
  }
  static void done(StreamFrame& frame, bool ok, StreamContext&) {
    if (!ok) static_cast<LenientItems*>(frame.target)->items.pop_back();
  }
  static bool end(StreamFrame&, StreamContext&) { return true; }
  static constexpr StreamOps ops{.beginArray = &beginArray, .element = &element, .done = &done, .end = &end};
};

}  // namespace tavrin::wire

namespace tavrin {

std::optional<StoreCatalog> StoreCatalog::decode(std::span<const uint8_t> data) {
  // Read straight from the parser's events: building a tree for each item
  // first cost most of the time on a long catalogue.
  auto record =
      wire::decodeStreaming<CatalogRecord>(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!record) return std::nullopt;
  return StoreCatalog{record->version.value_or(1), std::move(record->items.items)};
}

std::optional<StoreCatalog> StoreCatalog::decodeTree(std::span<const uint8_t> data) {
  // The items are read one at a time as the parser completes them, so a
  // large catalogue never stands in memory twice.
  std::vector<StoreItem> items;
  const wire::StreamedArray handlers{[&items] { items.clear(); },
                                     [&items](wire::Json& element) {
                                       if (auto item = wire::fromJson<StoreItem>(element))
                                         items.push_back(std::move(*item));
                                     }};
  const auto json = wire::parseStreaming(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                         "items", handlers);
  if (!json || !json->is_object()) return std::nullopt;
  const auto listed = json->find("items");
  if (listed == json->end() || !listed->is_array()) return std::nullopt;
  StoreCatalog catalog;
  const auto version = json->find("version");
  if (version != json->end() && !version->is_null() && !wire::Coding<int64_t>::read(*version, catalog.version)) {
    return std::nullopt;
  }
  catalog.items = std::move(items);
  return catalog;
}

std::optional<Bytes> StoreCatalog::encoded() const {
  const auto items = wire::toJson(this->items);
  if (!items) return std::nullopt;
  try {
    // The plain JSON type keeps its keys sorted; all keys we write are
    // ASCII or catalogue texts, whose UTF-8 bytes sort as code points.
    wire::Json sorted = wire::Json::object();
    sorted["items"] = wire::Json(*items);
    sorted["version"] = version;
    const std::string text = sorted.dump(2);
    return Bytes(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a text that is not UTF-8
  }
}

int StoreCatalog::compare(std::string_view left, std::string_view right) {
  const auto a = versionNumbers(left);
  const auto b = versionNumbers(right);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int64_t x = i < a.size() ? a[i] : 0;
    const int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::vector<StoreItem> StoreCatalog::merged(const std::vector<StoreCatalog>& catalogs, std::string_view appVersion) {
  // Ids and dates compare as texts do on the device's platform: by scalar
  // values after canonical composition, so canonically equal ids are one id.
  struct Held {
    const StoreItem* item;
    std::string id;
    std::string added;
  };
  std::vector<Held> held;
  std::unordered_map<std::string, size_t> byId;
  for (const auto& catalog : catalogs) {
    for (const auto& item : catalog.items) {
      if (!item.kind()) continue;
      if (item.minVersion && compare(appVersion, *item.minVersion) < 0) continue;
      std::string id = unicode::nfc(item.id);
      const auto found = byId.find(id);
      if (found == byId.end()) {
        byId.emplace(id, held.size());
        held.push_back(Held{&item, std::move(id), unicode::nfc(item.added)});
      } else if (held[found->second].item->revision < item.revision) {
        held[found->second] = Held{&item, std::move(id), unicode::nfc(item.added)};
      }
    }
  }
  std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
    if (a.added != b.added) return a.added > b.added;
    return a.id < b.id;
  });
  std::vector<StoreItem> result;
  result.reserve(held.size());
  for (const auto& entry : held) result.push_back(*entry.item);
  return result;
}

}  // namespace tavrin
